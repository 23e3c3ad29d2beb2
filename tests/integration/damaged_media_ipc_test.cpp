// Damaged and odd sources through the real host and the real ffmpeg: sound damaged in
// places or that no decoder reads, a stretch of a file repeated by a damaged copy, a last
// frame that states hours, sound that runs on past the picture's end with a gap after it.
// What ffmpeg's conversion can convert converts, at the rate the picture was made at,
// whatever the sound is and whether it is kept, with or without ffprobe; sound past the
// picture's end is kept whole, each sample at its place.
#include <gtest/gtest.h>

#include <optional>

#include "clips.h"
#include "core/number_text.h"
#include "ipc_session.h"
#include "sync_measure.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// Which ffprobe the program finds.
enum class Ffprobe { Real, Missing, Failing };

const char* name_of(Ffprobe tool) {
  return tool == Ffprobe::Real ? "ffprobe" : tool == Ffprobe::Missing ? "no ffprobe" : "an ffprobe that fails";
}

// A host with the tools given: the build's, or a resource folder with ffmpeg alone or
// beside an ffprobe that cannot read anything.
std::unique_ptr<IpcSession> host_with(Ffprobe tool, const ScratchFolder& resources) {
  if (tool == Ffprobe::Real) return std::make_unique<IpcSession>();
  link_real_tool(resources.path(), "ffmpeg");
  if (tool == Ffprobe::Failing) write_executable(resources / "binaries" / "ffprobe", "#!/bin/sh\nexit 1\n");
  return std::make_unique<IpcSession>(std::vector{"VELOXA_RESOURCE_DIR=" + resources.path().string()});
}

// Converts the one clip in its folder at `fps`, its sound kept or not; the answer.
std::string convert_answer(IpcSession& ipc, const fs::path& clip, float fps, bool keep_audio) {
  JsonIn params = conversion_params(clip.parent_path(), fps);
  params["files"] = {clip.string()};
  params["keep_audio"] = keep_audio;
  return ipc.call("convert_videos", convert_args(params)).value;
}

// The same, for a clip that converts; the output.
fs::path convert(IpcSession& ipc, const fs::path& clip, float fps, bool keep_audio = true) {
  EXPECT_EQ(convert_answer(ipc, clip, fps, keep_audio), "Successfully converted 1 videos") << ipc.log_text();
  const std::string rate = float_text(fps);
  return clip.parent_path() / ("converted_videos_" + rate + "fps") /
         (clip.stem().string() + "_" + rate + "fps" + clip.extension().string());
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// `seconds` of a 160x120 picture at 30 fps with a 440 Hz tone (none without `sound`), H.264
// and AAC, into `clip` with the further output arguments given.
void make_plain(const fs::path& clip, double seconds, bool sound, const std::vector<std::string>& more = {}) {
  const std::string length = double_text(seconds);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=" + length};
  if (sound) args = with(args, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + length});
  args = with(args, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  if (sound) args = with(args, {"-c:a", "aac"});
  make_with_ffmpeg(with(with(args, more), {clip.string()}));
}

// A copy of `source` into `clip` whose sound packets are damaged by ffmpeg's noise filter,
// one byte in `amount` of each.
void make_noisy(const fs::path& clip, int amount) {
  const fs::path source = clip.parent_path() / ("base" + clip.extension().string() + ".source");
  make_plain(source, 10, true, {"-f", clip.extension() == ".ts" ? "mpegts" : clip.extension() == ".mp4" ? "mp4" : "matroska"});
  make_with_ffmpeg({"-i", source.string(), "-c", "copy", "-bsf:a", "noise=amount=" + std::to_string(amount),
                    clip.string()});
  fs::remove(source);
}

// Sound damaged in places decodes with the damage concealed or left out, as in the
// conversion itself: the file converts whole, its sound kept or not, with or without
// ffprobe, and the sound that is kept ends with the picture. Where the damage is such
// that ffmpeg's decoder turns the sound into 20 channels at once (one byte in two in MKV
// and MP4), no conversion can keep that sound: the measure says so, with ffmpeg's exit
// code, and the file converts with its sound left out.
TEST(DamagedMediaIpcTest, sound_damaged_in_places_converts_whether_kept_or_not) {
  for (const char* container : {".mkv", ".mp4", ".ts"}) {
    for (const int amount : {20, 2}) {
      const ScratchFolder folder;
      const fs::path clip = folder / (std::string("noisy") + container);
      make_noisy(clip, amount);
      for (const Ffprobe tool : {Ffprobe::Real, Ffprobe::Missing}) {
        for (const bool keep : {true, false}) {
          SCOPED_TRACE(std::string(container) + ", noise 1 in " + std::to_string(amount) + ", " + name_of(tool) +
                       (keep ? ", sound kept" : ", sound left out"));
          const ScratchFolder resources;
          const auto ipc = host_with(tool, resources);
          if (keep && amount == 2 && std::string(container) != ".ts") {
            EXPECT_EQ(convert_answer(*ipc, clip, 25, keep), "Successfully converted 0 videos");
            EXPECT_NE(ipc->log_text().find("could not read the source (exit code 1)"), std::string::npos)
                << ipc->log_text();
            continue;
          }
          const fs::path out = convert(*ipc, clip, 25, keep);
          const MediaFacts result = probe_media(out);
          ASSERT_TRUE(result.video) << ipc->log_text();
          EXPECT_EQ(result.video->frames, 300u);
          EXPECT_EQ(result.audio.has_value(), keep);
          if (keep) {
            EXPECT_NEAR(packet_span(out, "a").end, packet_span(out, "v").end, 0.3);
          }
          fs::remove_all(out.parent_path());
        }
      }
    }
  }
}

// An MP4 whose sound no decoder reads converts without its sound when the sound is left
// out, also where ffmpeg alone measures the file; the sound is not even decoded then.
TEST(DamagedMediaIpcTest, sound_that_is_left_out_is_never_decoded) {
  const ScratchFolder folder;
  const fs::path clip = folder / "unknown sound.mp4";
  make_plain(clip, 3, true);
  std::string bytes = read_text(clip);
  // The sound's sample entry and its decoder description named as nothing ffmpeg knows.
  for (const char* name : {"mp4a", "esds"})
    for (std::size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 4))
      bytes.replace(at, 4, "zzzz");
  write_text(clip, bytes);
  for (const Ffprobe tool : {Ffprobe::Real, Ffprobe::Missing, Ffprobe::Failing}) {
    SCOPED_TRACE(name_of(tool));
    const ScratchFolder resources;
    const auto ipc = host_with(tool, resources);
    const fs::path out = convert(*ipc, clip, 25, false);
    const MediaFacts result = probe_media(out);
    ASSERT_TRUE(result.video) << ipc->log_text();
    EXPECT_EQ(result.video->frames, 90u);
    EXPECT_FALSE(result.audio);
    fs::remove_all(out.parent_path());
  }
}

// A last frame whose packet states ten hours (an MP4 or QuickTime sample table can say
// anything) neither slows the picture down, as the average rate that ffprobe computes
// from the stated lengths would, nor pads the sound to hours of silence: by one rule for
// every file, its sound kept, left out or absent, with or without ffprobe, the output
// holds 90 frames over 3.6 s, any sound ending with them.
TEST(DamagedMediaIpcTest, a_last_frame_that_states_hours_adds_nothing_whatever_the_sound) {
  const struct {
    const char* name;
    bool sound;
    bool keep;
  } sounds[] = {{"sound kept", true, true}, {"sound left out", true, false}, {"no sound", false, true}};
  for (const char* file : {"long last frame.mp4", "long last frame.mov"}) {
    for (const auto& s : sounds) {
      const ScratchFolder folder;
      const fs::path clip = folder / file;
      const fs::path plain = folder / "plain.source";
      make_plain(plain, 3, s.sound, {"-f", "mp4"});
      make_with_ffmpeg({"-i", plain.string(), "-c", "copy", "-bsf:v",
                        "setts=duration='if(eq(N\\,89)\\,DURATION*1080000\\,DURATION)'", clip.string()});
      fs::remove(plain);
      for (const Ffprobe tool : {Ffprobe::Real, Ffprobe::Missing, Ffprobe::Failing}) {
        SCOPED_TRACE(std::string(file) + ", " + s.name + ", " + name_of(tool));
        const ScratchFolder resources;
        const auto ipc = host_with(tool, resources);
        const fs::path out = convert(*ipc, clip, 25, s.keep);
        const MediaFacts result = probe_media(out);
        ASSERT_TRUE(result.video) << ipc->log_text();
        EXPECT_EQ(result.video->frames, 90u);
        const PacketSpan picture = packet_span(out, "v");
        EXPECT_NEAR(picture.end - picture.start, 3.6, 0.1);
        ASSERT_EQ(result.audio.has_value(), s.sound && s.keep);
        if (result.audio) {
          EXPECT_NEAR(packet_span(out, "a").end, picture.end, 0.1);
        }
        fs::remove_all(out.parent_path());
      }
    }
  }
}

// A damaged copy of a Matroska file holds a stretch of its middle twice: ffmpeg reads the
// repeated packets with timestamps that go back, and the picture keeps the rate it was
// made at (30 fps, retimed to 25 by 1.2), with or without ffprobe.
TEST(DamagedMediaIpcTest, a_repeated_stretch_changes_no_speed) {
  const struct {
    const char* name;
    std::size_t bytes;
    int copies;
  } repeats[] = {{"half a megabyte once more", std::size_t{512} << 10, 1},
                 {"a megabyte three times more", std::size_t{1} << 20, 3}};
  for (const auto& r : repeats) {
    const ScratchFolder folder;
    const fs::path clip = folder / "repeated.mkv";
    const fs::path plain = folder / "plain.source";
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=480x360:rate=30:duration=20", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=20", "-c:v", "libx264", "-preset", "ultrafast",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "matroska", plain.string()});
    const std::string bytes = read_text(plain);
    fs::remove(plain);
    // The clusters that begin within the stretch, repeated whole after it: ffmpeg reads
    // them all, a second time with times already passed.
    const std::string cluster = "\x1F\x43\xB6\x75";
    const std::size_t from = bytes.find(cluster, bytes.size() / 2 - r.bytes / 2);
    const std::size_t to = bytes.find(cluster, from + r.bytes);
    ASSERT_NE(to, std::string::npos) << "the file is too short to hold the stretch";
    std::string damaged = bytes.substr(0, to);
    for (int i = 0; i < r.copies; ++i) damaged += bytes.substr(from, to - from);
    damaged += bytes.substr(to);
    write_text(clip, damaged);
    for (const Ffprobe tool : {Ffprobe::Real, Ffprobe::Missing}) {
      SCOPED_TRACE(std::string(r.name) + ", " + name_of(tool));
      const ScratchFolder resources;
      const auto ipc = host_with(tool, resources);
      const fs::path out = convert(*ipc, clip, 25);
      EXPECT_NE(ipc->log_text().find("-itsscale:s 1.2 "), std::string::npos) << ipc->log_text();
      const PacketSpan picture = packet_span(out, "v");
      EXPECT_NEAR(picture.end - picture.start, 24.0, 0.2);
      fs::remove_all(out.parent_path());
    }
  }
}

// A rate measured over millisecond timestamps is the rate the picture was made at: a
// Matroska file at 30 fps converted to 30 fps without ffprobe changes no tempo.
TEST(DamagedMediaIpcTest, a_rate_measured_over_rounded_times_changes_no_tempo) {
  const ScratchFolder folder;
  const fs::path clip = folder / "rounded.mkv";
  make_plain(clip, 10, true);
  const ScratchFolder resources;
  const auto ipc = host_with(Ffprobe::Missing, resources);
  convert(*ipc, clip, 30);
  const std::string log = ipc->log_text();
  EXPECT_NE(log.find("-itsscale:s 1 "), std::string::npos) << log;
  EXPECT_NE(log.find(",atempo=1,"), std::string::npos) << log;
}

// Sound that starts after its picture and runs past the picture's end, with a gap after
// that: every sample after the end is kept in order at its place, so a beep 0.1 s after
// the picture's end lands at its retimed time, and the sound after the gap follows on.
TEST(DamagedMediaIpcTest, sound_past_the_picture_s_end_is_kept_whole_at_its_place) {
  // 20 s of picture; sound from 1.08 s with beeps at 10 s and 20.1 s, a gap of 2 s from
  // 20.5 s, and 6 s of sound after the picture's end in all.
  const std::string sound =
      "aevalsrc='0.5*sin(2*PI*1000*t)*(between(t,8.92,8.98)+between(t,19.02,19.08))':s=48000:d=24.92,"
      "asetpts='PTS+2*gte(T,19.42)/TB'";
  for (const char* codec : {"flac", "aac"}) {
    const ScratchFolder folder;
    const fs::path clip = folder / "past the end.mkv";
    make_with_ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=160x120:r=30:d=20", "-itsoffset", "1.08", "-f", "lavfi",
                      "-i", sound, "-c:v", "libx264", "-preset", "ultrafast", "-c:a", codec, clip.string()});
    for (const float fps : {15.0f, 7.5f}) {
      SCOPED_TRACE(std::string(codec) + " at " + float_text(fps) + " fps");
      IpcSession ipc;
      const fs::path out = convert(ipc, clip, fps);
      const double speed = 30.0 / fps;
      const std::vector<double> beeps = beep_onsets(out);
      ASSERT_EQ(beeps.size(), 2u) << ipc.log_text();
      // The tempo stages place a beep a few hundredths early at x4, the same for both.
      EXPECT_NEAR(beeps[0], 10.0 * speed, 0.05);
      EXPECT_NEAR(beeps[1] - beeps[0], 10.1 * speed, 0.02);
      EXPECT_NEAR(silences(out, 1.0).end, 26.0 * speed, 0.1 * speed);
      fs::remove_all(out.parent_path());
    }
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
