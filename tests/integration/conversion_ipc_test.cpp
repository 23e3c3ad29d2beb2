// Retiming through the real host and the real ffmpeg: every source frame kept, durations
// scaled by source rate / target rate, names, folders, dates, log lines and records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "clip_suite.h"
#include "clips.h"
#include "fake_listing.h"
#include "core/number_text.h"
#include "engine/atempo.h"
#include "ipc_session.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// Each test converts a copy of a clip folder (copy_of), so that it has its own outputs.
class ConversionIpcTest : public ClipSuite<ConversionIpcTest> {
 public:
  static void make_clips(const ScratchFolder& clips) {
    make_clip(clips / "30" / "clip.mp4", {.rate = "30", .seconds = 2, .creation_time = "2021-06-01T10:00:00.000000Z"});
    make_clip(clips / "ntsc" / "clip.mp4", {.rate = "30000/1001", .seconds = 2});
    make_clip(clips / "webm" / "clip.webm", {.rate = "25", .seconds = 1});
  }
};

TEST_F(ConversionIpcTest, retime_30_to_60_keeps_every_frame_halves_the_duration_and_dates_the_output) {
  const fs::path in = copy_of("30");
  IpcSession ipc;
  const Reply reply = ipc.call("convert_videos", convert_args(conversion_params(in, 60)));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, "Successfully converted 1 videos");

  const fs::path out = in / "converted_videos_60fps" / "clip_60fps.mp4";
  ASSERT_TRUE(fs::exists(out));
  // Dated before anything reads the output (a read may move its access time).
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1622541600);  // the source's creation tag
  EXPECT_EQ(st.st_atim.tv_sec, 1622541600);

  const MediaFacts source = probe_media(in / "clip.mp4");
  const MediaFacts result = probe_media(out);
  ASSERT_TRUE(result.video && result.audio && source.video && source.audio);
  EXPECT_EQ(result.video->frames, source.video->frames);
  EXPECT_NEAR(result.video->duration, source.video->duration / 2, 0.05);
  EXPECT_NEAR(result.audio->duration, source.audio->duration / 2, 0.06);
  EXPECT_EQ(result.creation_time, "2021-06-01T10:00:00.000000Z");

  // Records: Processing 0 from the batch and from the job, rising values, 100, Success.
  std::vector<std::pair<std::string, float>> seen;
  for (const auto& [pos, e] : ipc.events()) seen.emplace_back(e["status"], e["percentage"].get<float>());
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), (std::pair<std::string, float>{"Processing", 0.0f}));
  EXPECT_EQ(seen[seen.size() - 2], (std::pair<std::string, float>{"Processing", 100.0f}));
  EXPECT_EQ(seen.back(), (std::pair<std::string, float>{"Success", 100.0f}));
  for (std::size_t i = 2; i + 1 < seen.size(); ++i) EXPECT_GT(seen[i].second, seen[i - 1].second);
  for (const auto& [pos, e] : ipc.events()) {
    EXPECT_EQ(e["current_file"], "clip.mp4");
    EXPECT_EQ(e["current_file_index"], 1);
    EXPECT_EQ(e["total_files"], 1);
  }

  const std::string log = ipc.log_text();
  EXPECT_NE(log.find("] [FFMPEG CMD] " + (kBuildResources / "binaries" / "ffmpeg").string() + " -y -itsscale:s 0.5 -protocol_whitelist file -format_whitelist mov,matroska,avi,mpegts,flv -i " +
                     (in / "clip.mp4").string() + " -map_chapters -1 -vf settb=AVTB,setpts=0.5*PTS -r 60 -fps_mode vfr -enc_time_base:v 1/90000 "),
            std::string::npos)
      << log;
  const std::string audio_filter = "-af aresample=48000:async=1:osf=flt,asetpts=PTS-STARTPTS,adelay=delays=1024S:all=1,"
                                   "atempo=2,aresample=44100,apad=whole_dur=";
  ASSERT_NE(log.find(audio_filter), std::string::npos) << log;
  const std::size_t pad = log.find(audio_filter) + audio_filter.size();
  EXPECT_NEAR(std::stod(log.substr(pad)), source.duration / 2, 0.001);
  EXPECT_NE(log.find(" -metadata creation_time=2021-06-01T10:00:00.000000Z -progress pipe:1 -nostats -f mp4 " +
                         out.string() + ".partial\n",
                     pad),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(out.string() + ".partial"));
  EXPECT_EQ(ipc.opened_text(), (in / "converted_videos_60fps").string() + "\n");
}

TEST_F(ConversionIpcTest, retime_29_97_to_24_without_audio_into_a_chosen_folder) {
  const fs::path in = copy_of("ntsc");
  JsonIn params = conversion_params(in, 24);
  params["keep_audio"] = false;
  params["cpu_limit"] = 50;
  params["output_folder"] = (work_ / "deep" / "out").string();
  IpcSession ipc;
  const Reply reply = ipc.call("convert_videos", convert_args(params));
  ASSERT_TRUE(reply.ok) << reply.value.dump();

  const MediaFacts source = probe_media(in / "clip.mp4");
  const MediaFacts result = probe_media(work_ / "deep" / "out" / "clip_24fps.mp4");
  ASSERT_TRUE(result.video && source.video);
  EXPECT_FALSE(result.audio);
  EXPECT_EQ(result.video->frames, source.video->frames);
  EXPECT_NEAR(result.video->duration, source.video->duration * (30000.0 / 1001.0) / 24.0, 0.05);
  EXPECT_NE(ipc.log_text().find(" -an -threads "), std::string::npos);
  EXPECT_FALSE(fs::exists(in / "converted_videos_24fps"));
}

// Every frame kept and the audio in step with the video for any pair of rates, in every
// container the program reads and writes:
// - the factors reach ffmpeg at full precision: rounded to three decimals, the audio of
//   a 30 -> 25 conversion ended 289 ms late in 10 minutes; rounded to five, a factor near
//   0.001 lost a frame every few hundred;
// - the retime is computed on a fine clock: an AVI stream (or an MP4 written so) counts
//   one tick per source frame, and 10 -> 25 fps rounded a fifth of the frames onto taken
//   ticks, where they were dropped;
// - audio that starts late starts as late in the output, times the factor;
// - slow motion below half speed ended its audio up to a quarter second early.
TEST_F(ConversionIpcTest, retiming_keeps_every_frame_and_the_audio_in_step_for_any_rate_pair_and_container) {
  const struct {
    const char* rate;  // the source's, as ffmpeg's test source takes it
    double rate_value;
    double seconds;
    float target;
    bool audio = true;
    double audio_start = 0.0;
    bool mp4_only = false;  // long files for the factors' precision, which no container changes
  } cases[] = {
      {"10", 10.0, 8, 25.0f},
      {"8", 8.0, 6, 60.0f},
      {"24000/1001", 24000.0 / 1001.0, 4, 60.0f},
      {"120", 120.0, 10, 10.0f},  // each atempo stage drops a little at its end, which slow motion stretches
      {"240", 240.0, 2, 30.0f},
      {"30", 30.0, 6, 25.0f, true, 2.0},
      {"30", 30.0, 6, 12.0f, true, 2.0},
      {"30000/1001", 30000.0 / 1001.0, 4, 25.0f},
      {"1", 1.0, 600, 995.1f, false},
      {"30", 30.0, 120, 25.0f, true, 0.0, true},
      {"2", 2.0, 40, 1.001f, true, 0.0, true},  // a tempo just above 0.5, where rounding weighs most
  };
  IpcSession ipc;
  for (const char* container : {"avi", "mkv", "mp4"}) {
    for (const auto& c : cases) {
      if (c.mp4_only && std::string(container) != "mp4") continue;
      const std::string fps = float_text(c.target);
      const std::string name = std::string("clip.") + container;
      SCOPED_TRACE(std::string(container) + ": " + c.rate + " -> " + fps + ", audio from " + std::to_string(c.audio_start));
      const fs::path in = work_ / container / (std::to_string(c.rate_value) + "_to_" + fps + "_" + std::to_string(c.audio_start));
      // MP4 sources count one tick per frame where the rate allows, as some cameras write.
      const bool whole_rate = std::string(c.rate).find('/') == std::string::npos;
      make_clip(in / name, {.rate = c.rate,
                            .seconds = c.seconds,
                            .size = "16x16",
                            .audio = c.audio,
                            .audio_start = c.audio_start,
                            .time_scale = std::string(container) == "mp4" && whole_rate
                                              ? std::optional(static_cast<int>(c.rate_value))
                                              : std::nullopt});
      const Reply reply = ipc.call("convert_videos", convert_args(conversion_params(in, c.target)));
      ASSERT_TRUE(reply.ok) << reply.value.dump();
      const MediaFacts source = probe_media(in / name);
      const MediaFacts result =
          probe_media(in / ("converted_videos_" + fps + "fps") / ("clip_" + fps + "fps." + container));
      ASSERT_TRUE(result.video && source.video);
      ASSERT_EQ(result.audio.has_value(), c.audio);
      const double ratio = c.rate_value / static_cast<double>(c.target);
      const double video_frame = 1.0 / static_cast<double>(c.target);
      EXPECT_EQ(result.video->frames, source.video->frames);
      EXPECT_NEAR(result.video->duration, source.video->duration * ratio, video_frame);
      if (!c.audio) continue;
      const double audio_frame = 1024.0 / result.audio->sample_rate;
      // The encoder puts a frame of priming before the first sample, which the start counts.
      EXPECT_NEAR(result.audio->start, source.audio->start * ratio, 2 * audio_frame);
      // The sound lasts to the picture's end, or to its own where it runs longer (AC-3 in
      // AVI ends on a whole frame past the picture), give or take one audio and one video
      // frame. A tone from the first sample, as here, is steady sound: it comes out later
      // by the silence put before each tempo stage, which only sharp sounds make up for.
      const double sound_end = result.audio->start + result.audio->duration;
      const double end = std::max(result.video->start + result.video->duration,
                                  (source.audio->start + source.audio->duration) * ratio);
      double silence = 0.0;
      const std::vector<double> stages = engine::atempo_stages(1.0 / ratio);
      for (std::size_t i = 0; i < stages.size(); ++i) {
        silence = (silence + (i == 0 ? 0.5 : 0.25) * engine::kTempoWindow / engine::kTempoSampleRate) / stages[i];
      }
      EXPECT_GE(sound_end, end - (audio_frame + video_frame));
      EXPECT_LE(sound_end, end + audio_frame + video_frame + silence);
    }
  }
}

// ffmpeg writes the file it is handed, opened anew through its descriptor: each muxer can
// go back in it to finish its index (MP4's and QuickTime's at the end, Matroska's cues),
// so every container comes out whole.
TEST_F(ConversionIpcTest, every_container_written_comes_out_whole) {
  IpcSession ipc;
  for (const std::string extension : {"mp4", "mkv", "avi", "mov", "webm", "ts"}) {
    SCOPED_TRACE(extension);
    const fs::path in = work_ / extension;
    make_clip(in / ("clip." + extension), {.rate = "30", .seconds = 1, .size = "32x32"});
    JsonIn params = conversion_params(in, 60);
    params["files"] = {(in / ("clip." + extension)).string()};  // the scan lists no .ts
    ASSERT_EQ(ipc.call("convert_videos", convert_args(params)).value, "Successfully converted 1 videos");
    const MediaFacts source = probe_media(in / ("clip." + extension));
    const MediaFacts result = probe_media(in / "converted_videos_60fps" / ("clip_60fps." + extension));
    ASSERT_TRUE(result.video && result.audio && source.video);
    EXPECT_EQ(result.video->frames, source.video->frames);
  }
}

TEST_F(ConversionIpcTest, webm_becomes_vp9_with_opus_and_custom_quality_uses_crf) {
  const fs::path in = copy_of("webm");
  JsonIn params = conversion_params(in, 50);
  params["use_custom_video_quality"] = true;
  params["video_quality"] = 40;
  IpcSession ipc;
  const Reply reply = ipc.call("convert_videos", convert_args(params));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  const MediaFacts source = probe_media(in / "clip.webm");
  const MediaFacts result = probe_media(in / "converted_videos_50fps" / "clip_50fps.webm");
  ASSERT_TRUE(result.video && result.audio && source.video);
  EXPECT_EQ(result.video->codec, "vp9");
  EXPECT_EQ(result.audio->codec, "opus");
  EXPECT_EQ(result.video->frames, source.video->frames);
  EXPECT_NEAR(result.duration, source.duration / 2, 0.08);
  EXPECT_NE(ipc.log_text().find("-c:v libvpx-vp9 -crf 40 -b:v 0 -deadline good"), std::string::npos);
  EXPECT_NE(ipc.log_text().find("-c:a libopus -b:a 128k -af aresample=48000:async=1:osf=flt,asetpts=PTS-STARTPTS,"
                                "adelay=delays=1024S:all=1,atempo=2,apad=whole_dur="),
            std::string::npos);
}

// Browser recordings are WebM written through a pipe, so the container records no
// duration: ffprobe gives none, ffmpeg measures the recording instead (the log says why),
// and it converts at a chosen quality and in the bitrate mode, which spreads the file's
// size over the measured length.
TEST_F(ConversionIpcTest, a_webm_recording_without_a_duration_converts_with_its_measured_length) {
  const fs::path in = work_ / "recording";
  make_clip(in / "rec.webm", {.rate = "25", .seconds = 1, .streamed = true});
  const MediaFacts source = probe_media(in / "rec.webm");
  ASSERT_TRUE(source.video);
  ASSERT_EQ(source.duration, 0.0) << "the clip records a duration";
  for (const bool chosen_quality : {true, false}) {
    SCOPED_TRACE(chosen_quality ? "at a chosen quality" : "in the bitrate mode");
    JsonIn params = conversion_params(in, 50);
    params["use_custom_video_quality"] = chosen_quality;
    params["video_quality"] = 40;
    IpcSession ipc;
    EXPECT_EQ(ipc.call("convert_videos", convert_args(params)).value, "Successfully converted 1 videos");
    const MediaFacts result = probe_media(in / "converted_videos_50fps" / "rec_50fps.webm");
    ASSERT_TRUE(result.video);
    EXPECT_EQ(result.video->frames, source.video->frames);
    EXPECT_NE(ipc.log_text().find("] [ERROR] ProbeFallback : ffprobe could not read " + fs::canonical(in).string() +
                                  "/rec.webm: ffprobe: duration not found; ffmpeg reads it instead\n"),
              std::string::npos)
        << ipc.log_text();
    fs::remove_all(in / "converted_videos_50fps");
  }
}

// Subtitle cues move with the pictures: 30 -> 25 fps stretches time by 1.2, so a cue at
// 4 s shows at 4.8 s, not at 4 s where another picture is shown by then.
TEST_F(ConversionIpcTest, subtitle_cues_are_retimed_with_the_video) {
  const fs::path in = work_ / "subtitled";
  make_clip(in / "clip.mkv", {.rate = "30",
                              .seconds = 6,
                              .size = "32x32",
                              .subtitles = "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n"
                                           "2\n00:00:04,000 --> 00:00:05,500\nsecond\n"});
  IpcSession ipc;
  const Reply reply = ipc.call("convert_videos", convert_args(conversion_params(in, 25)));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  const std::vector<double> before = subtitle_starts(in / "clip.mkv");
  const std::vector<double> after = subtitle_starts(in / "converted_videos_25fps" / "clip_25fps.mkv");
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i] * 1.2, 1.0 / 25) << i;
}

// Chapter marks move with the video: 30 -> 25 fps stretches time by 1.2, so a chapter at
// 5 s starts at 6 s. Without ffprobe the marks are unknown, and the output carries none
// rather than unscaled ones, which ffmpeg would copy.
TEST_F(ConversionIpcTest, chapter_marks_move_with_the_video) {
  const std::vector<ClipChapter> marks = {{0, 5, "Intro"}, {5, 12, "Second = end; #1"}};
  const std::vector<ClipChapter> scaled = {{0, 6, "Intro"}, {6, 14.4, "Second = end; #1"}};
  IpcSession ipc;
  for (const std::string extension : {"mkv", "mp4"}) {
    SCOPED_TRACE(extension);
    const fs::path in = work_ / extension;
    make_clip(in / ("clip." + extension), {.rate = "30", .seconds = 12, .size = "16x16", .chapters = marks});
    ASSERT_EQ(chapter_marks(in / ("clip." + extension)).size(), marks.size());
    const Reply reply = ipc.call("convert_videos", convert_args(conversion_params(in, 25)));
    ASSERT_EQ(reply.value, "Successfully converted 1 videos");
    const std::vector<ClipChapter> result = chapter_marks(in / "converted_videos_25fps" / ("clip_25fps." + extension));
    ASSERT_EQ(result.size(), scaled.size());
    for (std::size_t i = 0; i < scaled.size(); ++i) {
      EXPECT_NEAR(result[i].start, scaled[i].start, 0.001) << i;
      EXPECT_NEAR(result[i].end, scaled[i].end, 0.001) << i;
      EXPECT_EQ(result[i].title, scaled[i].title);
    }
  }

  ScratchFolder without_ffprobe;
  link_real_tool(without_ffprobe.path(), "ffmpeg");
  IpcSession plain({"VELOXA_RESOURCE_DIR=" + without_ffprobe.path().string()});
  const fs::path in = work_ / "mkv";
  fs::remove_all(in / "converted_videos_25fps");
  ASSERT_EQ(plain.call("convert_videos", convert_args(conversion_params(in, 25))).value, "Successfully converted 1 videos");
  EXPECT_TRUE(chapter_marks(in / "converted_videos_25fps" / "clip_25fps.mkv").empty());
}

// A listed file may carry any name; its output is still written only in a container that
// the program knows, never in one that ffmpeg picks by the name (for ".m3u8" a playlist
// writer, whose segments nothing removed).
TEST_F(ConversionIpcTest, a_listed_file_whose_name_names_no_known_container_is_refused_and_leaves_nothing) {
  const fs::path in = copy_of("30");
  for (const char* name : {"evil.m3u8", "raw", "clip.TS"}) fs::copy_file(in / "clip.mp4", in / name);
  JsonIn params = conversion_params(in, 30);
  params["files"] = {(in / "evil.m3u8").string(), (in / "raw").string(), (in / "clip.TS").string()};
  IpcSession ipc;
  EXPECT_EQ(ipc.call("convert_videos", convert_args(params)).value, "Successfully converted 1 videos");
  std::vector<std::string> finals;
  for (const auto& [pos, e] : ipc.events())
    if (e["status"] != "Processing") finals.push_back(e["current_file"].get<std::string>() + " " + e["status"].get<std::string>());
  EXPECT_EQ(finals, (std::vector<std::string>{"evil.m3u8 Error", "raw Error", "clip.TS Success"}));
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(in / "converted_videos_30fps")) written.push_back(entry.path().filename());
  EXPECT_EQ(written, std::vector<std::string>{"clip_30fps.TS"});
  const MediaFacts result = probe_media(in / "converted_videos_30fps" / "clip_30fps.TS");
  EXPECT_TRUE(result.video && result.audio);
  const std::string log = ipc.log_text();
  EXPECT_NE(log.find("] [ERROR] UnknownOutputFormat : cannot write " + (in / "converted_videos_30fps").string() +
                     "/evil_30fps.m3u8: its extension names none of the containers mp4, mkv, avi, mov, webm, ts; " +
                     (in / "evil.m3u8").string() + " is not converted\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("/raw_30fps.: its extension names none of the containers "), std::string::npos) << log;
}

TEST_F(ConversionIpcTest, listing_answers_canonical_paths_in_natural_order) {
  const fs::path in = work_ / "list";
  for (const char* name : {"clip10.mp4", "clip2.mp4", "Clip1.mp4", "notes.txt"}) write_text(in / name, "x");
  fs::create_directories(in / "sub.mp4");
  IpcSession ipc;
  const Reply reply = ipc.call("get_video_files", {{"folderPath", (work_ / "list" / "." / "").string()}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  const std::string folder = fs::canonical(in).string();
  EXPECT_EQ(reply.value, JsonIn::parse(R"([{"path":")" + folder + R"(/Clip1.mp4","name":"Clip1.mp4","size":1},)" +
                                       R"({"path":")" + folder + R"(/clip2.mp4","name":"clip2.mp4","size":1},)" +
                                       R"({"path":")" + folder + R"(/clip10.mp4","name":"clip10.mp4","size":1}])"));
}

TEST_F(ConversionIpcTest, progress_time_is_measured_against_the_output_duration) {
  // ffmpeg's out_time runs over the output's time line: a 2 s source at 30 fps
  // retimed to 60 fps lasts 1 s, so 0.9 s of output is 90 %, not 45 %.
  ScratchFolder tools;
  write_executable(tools / "binaries" / "ffmpeg", "#!/bin/sh\n" + when_listing_frames(60) + R"(
printf 'out_time=00:00:00.900000\nframe=60\nprogress=continue\nprogress=end\n'
printf 'video' >&3
)");
  const fs::path in = copy_of("30");
  IpcSession ipc({"VELOXA_RESOURCE_DIR=" + tools.path().string()});
  const Reply reply = ipc.call("convert_videos", convert_args(conversion_params(in, 60)));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  std::vector<float> processing;
  for (const auto& [pos, e] : ipc.events())
    if (e["status"] == "Processing") processing.push_back(e["percentage"].get<float>());
  EXPECT_EQ(processing, (std::vector<float>{0.0f, 0.0f, 90.0f, 100.0f}));
}

TEST_F(ConversionIpcTest, the_answer_does_not_wait_for_the_application_that_shows_the_output_folder) {
  // A launcher that starts the application in the background and returns, and one
  // that runs it in the foreground (xdg-open without a desktop session does).
  for (const std::string launch : {"sleep 60 &\necho $! > \"$(dirname \"$0\")/app.pid\"\n",
                                   "sleep 60 &\necho $! > \"$(dirname \"$0\")/app.pid\"\nwait\n"}) {
    ScratchFolder bin;
    write_executable(bin / "xdg-open", "#!/bin/sh\n" + launch);
    const fs::path in = work_ / std::to_string(launch.size());
    fs::copy(*clips_ / "webm", in, fs::copy_options::recursive);
    IpcSession ipc({"PATH=" + bin.path().string() + ":/usr/bin:/bin"});
    const Reply reply = ipc.call("convert_videos", convert_args(conversion_params(in, 50)));
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, "Successfully converted 1 videos");
    ASSERT_TRUE(wait_for_file(bin / "app.pid"));
    const pid_t app = std::stoi(read_text(bin / "app.pid"));
    EXPECT_EQ(::kill(app, 0), 0) << "the answer came only after the application had ended";
    ::kill(app, SIGKILL);
    (void)ipc.finish();
    EXPECT_EQ(ipc.stderr_text().find("Failed to open file manager"), std::string::npos) << ipc.stderr_text();
  }
}

// xdg-open without a desktop session runs the file manager in the foreground: the answer
// does not wait for it, and it lives on after the answer, in a session of its own, free
// to write to its standard streams. A launcher that cannot start is reported.
TEST_F(ConversionIpcTest, the_launcher_of_the_output_folder_runs_on_its_own) {
  ScratchFolder bin;
  write_executable(bin / "xdg-open", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho $$ > launcher.pid\n"
                                     "while [ ! -e go ]; do sleep 0.05; done\necho out\necho err >&2\necho ok > done\n");
  const fs::path in = work_ / "foreground";
  fs::copy(*clips_ / "webm", in, fs::copy_options::recursive);
  IpcSession ipc({"PATH=" + bin.path().string() + ":/usr/bin:/bin"});
  const Reply reply = ipc.call("convert_videos", convert_args(conversion_params(in, 50)));
  EXPECT_EQ(reply.value, "Successfully converted 1 videos");
  ASSERT_TRUE(wait_for_file(bin / "launcher.pid"));
  const pid_t launcher = std::stoi(read_text(bin / "launcher.pid"));
  EXPECT_EQ(::kill(launcher, 0), 0) << "the launcher was ended";
  EXPECT_NE(::getsid(launcher), ::getsid(0));
  write_text(bin / "go", "go");
  EXPECT_TRUE(wait_for_file(bin / "done")) << "the launcher did not live on to write";

  ScratchFolder broken;
  write_text(broken / "xdg-open", "#!/bin/sh\n");  // not executable
  IpcSession refused({"PATH=" + broken.path().string() + ":/usr/bin:/bin"});
  EXPECT_EQ(refused.call("convert_videos", convert_args(conversion_params(in, 50))).value,
            "Successfully converted 1 videos");
  (void)refused.finish();
  EXPECT_NE(refused.stderr_text().find("Failed to open file manager: failed to run xdg-open: Permission denied"),
            std::string::npos)
      << refused.stderr_text();
}

}  // namespace
}  // namespace veloxa::integration_tests
