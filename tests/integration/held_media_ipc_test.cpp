// Sources whose headers, timestamps or tags claim what they do not hold, through the real
// host and the real ffmpeg: a download cut short, a header that claims hours, a cut whose
// timestamps start late, a gap of an hour in the sound, tags that read like ffmpeg's own
// description. Each output is as long as what its source holds, retimed, with its sound
// in place; AVI sound plays without gaps.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "clips.h"
#include "core/number_text.h"
#include "engine/media_scan.h"
#include "ipc_session.h"
#include "process_memory.h"
#include "sync_measure.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// ---- headers that claim what the file does not hold ----

void put_bytes(std::string& bytes, std::size_t at, const void* value, std::size_t size) {
  bytes.replace(at, size, static_cast<const char*>(value), size);
}

template <class T>
T big_endian(T value) {
  T out;
  auto* from = reinterpret_cast<const unsigned char*>(&value);
  auto* to = reinterpret_cast<unsigned char*>(&out);
  for (std::size_t i = 0; i < sizeof(T); ++i) to[i] = from[sizeof(T) - 1 - i];
  return out;
}

// Every duration a header records, set to `seconds`, in the bytes of a Matroska, MP4, AVI
// or FLV file, as a hand-edited or broken file has them.
void claim_duration(const fs::path& path, double seconds) {
  std::string bytes = read_text(path);
  const auto each = [&bytes](const std::string& tag, const std::function<void(std::size_t)>& at) {
    for (std::size_t i = bytes.find(tag); i != std::string::npos; i = bytes.find(tag, i + 1)) at(i);
  };
  if (bytes.compare(0, 4, "\x1A\x45\xDF\xA3") == 0) {  // Matroska: Duration, in milliseconds
    each("\x44\x89\x88", [&](std::size_t i) {
      const double ms = big_endian(seconds * 1000.0);
      put_bytes(bytes, i + 3, &ms, 8);
    });
  } else if (bytes.compare(0, 4, "RIFF") == 0) {  // AVI: the frame counts at 30 fps
    const auto frames = static_cast<std::uint32_t>(seconds * 30);
    each("avih", [&](std::size_t i) { put_bytes(bytes, i + 24, &frames, 4); });
    each("strh", [&](std::size_t i) { put_bytes(bytes, i + 40, &frames, 4); });
  } else if (bytes.compare(0, 3, "FLV") == 0) {  // FLV: onMetaData's duration
    each(std::string("duration\0", 9), [&](std::size_t i) {
      const double value = big_endian(seconds);
      put_bytes(bytes, i + 9, &value, 8);
    });
  } else {  // MP4: the movie's, each track's and each media's duration, version 0
    std::uint32_t movie_scale = 1000;
    each("mvhd", [&](std::size_t i) { std::memcpy(&movie_scale, bytes.data() + i + 16, 4); });
    movie_scale = big_endian(movie_scale);
    const auto set = [&](std::size_t at, std::uint32_t scale) {
      const auto value = big_endian(static_cast<std::uint32_t>(std::min(seconds * scale, 4e9)));
      put_bytes(bytes, at, &value, 4);
    };
    each("mvhd", [&](std::size_t i) { set(i + 20, movie_scale); });
    each("tkhd", [&](std::size_t i) { set(i + 24, movie_scale); });
    each("mdhd", [&](std::size_t i) {
      std::uint32_t scale = 0;
      std::memcpy(&scale, bytes.data() + i + 16, 4);
      set(i + 20, big_endian(scale));
    });
  }
  write_text(path, bytes);
}

// The first part of the file, as a download cut short leaves it.
void cut_short(const fs::path& path, double share) {
  const std::string bytes = read_text(path);
  write_text(path, bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * share)));
}

// ffmpeg's peak memory with the gaps in the sound (peaks[true]) is that without them, give
// or take a few tens of megabytes.
void expect_no_more_memory_than_without_gaps(const std::size_t (&peaks)[2]) {
  ASSERT_GT(peaks[false], 0u) << "ffmpeg's memory was not seen";
  EXPECT_LT(peaks[true], peaks[false] + (std::size_t{40} << 20))
      << "with the gaps " << (peaks[true] >> 20) << " MiB, without " << (peaks[false] >> 20) << " MiB";
}

class HeldMediaIpcTest : public ::testing::Test {
 protected:
  // Converts the one clip in its folder, at `fps`, with the audio bitrate given; the output.
  static fs::path convert(IpcSession& ipc, const fs::path& clip, float fps, int audio_bitrate = 128) {
    JsonIn params = conversion_params(clip.parent_path(), fps);
    params["files"] = {clip.string()};
    params["audio_bitrate"] = audio_bitrate;
    EXPECT_EQ(ipc.call("convert_videos", convert_args(params)).value, "Successfully converted 1 videos")
        << ipc.log_text();
    const std::string rate = float_text(fps);
    return clip.parent_path() / ("converted_videos_" + rate + "fps") /
           (clip.stem().string() + "_" + rate + "fps" + clip.extension().string());
  }

  // A resource folder with ffmpeg alone, or with an ffprobe that cannot read anything.
  static std::string tools_without_ffprobe(const ScratchFolder& tools, bool failing_ffprobe) {
    link_real_tool(tools.path(), "ffmpeg");
    if (failing_ffprobe) write_executable(tools / "binaries" / "ffprobe", "#!/bin/sh\nexit 1\n");
    return "VELOXA_RESOURCE_DIR=" + tools.path().string();
  }

  ScratchFolder work_;
};

const std::vector<std::string> kH264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A picture and a sound of `seconds` at 30 fps, with the codecs and output given.
std::vector<std::string> clip_args(double seconds, const std::vector<std::string>& rest) {
  const std::string length = double_text(seconds);
  return with({"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=30:duration=" + length, "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=44100:duration=" + length},
              rest);
}

const std::vector<std::string> kAac = {"-c:a", "aac"};

using ClipMaker = std::function<void(const fs::path&)>;

// A maker of a clip of `seconds` with the sound's arguments given, H.264 unless other video
// arguments are given, which `then` changes once it is written.
ClipMaker made(
    double seconds, std::vector<std::string> sound, const ClipMaker& then = [](const fs::path&) {},
    std::vector<std::string> video = kH264) {
  return [=](const fs::path& clip) {
    make_with_ffmpeg(clip_args(seconds, with(with(video, sound), {clip.string()})));
    then(clip);
  };
}

ClipMaker claiming(double seconds) {
  return [seconds](const fs::path& clip) { claim_duration(clip, seconds); };
}

// Whatever a header or the timestamps claim, the output's picture is the source's, retimed
// (30 -> 25 fps stretches it by 1.2), and its sound ends with it: not padded to a claimed
// length, and not preceded or followed by silence for timestamps that start late.
TEST_F(HeldMediaIpcTest, every_output_lasts_as_long_as_what_its_source_holds) {
  const struct {
    const char* name;
    const char* file;
    ClipMaker make;
  } cases[] = {
      {"an MP4 cut short, its index in front claiming 20 s", "cut.mp4",
       made(20, {"-c:a", "aac", "-movflags", "+faststart"}, [](const fs::path& clip) { cut_short(clip, 0.5); })},
      {"a Matroska file cut short", "cut.mkv", made(20, kAac, [](const fs::path& clip) { cut_short(clip, 0.5); })},
      {"Matroska claiming ten hours", "claims.mkv", made(3, kAac, claiming(36000))},
      {"Matroska claiming 31 years", "claims.mkv", made(3, kAac, claiming(1e9))},
      {"MP4 claiming ten hours", "claims.mp4", made(3, kAac, claiming(36000))},
      {"AVI claiming ten hours", "claims.avi", made(3, {"-c:a", "ac3"}, claiming(36000), {"-c:v", "mpeg4"})},
      {"FLV under an MP4 name claiming ten hours", "claims.mp4",
       made(3, {"-c:a", "aac", "-f", "flv"}, claiming(36000))},
      {"a cut that kept its timestamps, from 15 s of a 30 s file", "copied.mkv",
       [](const fs::path& clip) {
         const fs::path whole = clip.parent_path() / "whole.mkv.source";
         make_with_ffmpeg(clip_args(30, with(kH264, {"-c:a", "aac", "-g", "250", "-f", "matroska", whole.string()})));
         make_with_ffmpeg({"-ss", "15", "-copyts", "-i", whole.string(), "-c", "copy", clip.string()});
         fs::remove(whole);
       }},
      {"timestamps from an hour on", "offset.mkv", made(3, {"-c:a", "aac", "-output_ts_offset", "3600"})},
  };
  IpcSession ipc;
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path clip = work_ / std::to_string(row++) / c.file;
    fs::create_directories(clip.parent_path());
    c.make(clip);
    const PacketSpan held = packet_span(clip, "v");
    const fs::path out = convert(ipc, clip, 25);
    const PacketSpan picture = packet_span(out, "v");
    const PacketSpan sound = packet_span(out, "a");
    EXPECT_NEAR(picture.end - picture.start, (held.end - held.start) * 1.2, 0.1);
    EXPECT_NEAR(sound.end, picture.end, 0.1);
    EXPECT_NEAR(sound.start, picture.start, 0.1);
  }
}

// A clip's ffmpeg arguments, up to its output, with the gaps in its sound or without them.
using GapClip = std::function<std::vector<std::string>(bool gaps)>;

// 4 s of picture and sound at 30 fps; with the gap, the second half of each is moved later
// by its shift.
GapClip halves_moved(double picture_shift, double sound_shift) {
  return [=](bool gap) {
    const auto shifted = [gap](double shift, const char* setpts) {
      return std::string(",") + setpts + "='PTS+gte(T\\,2)*" + double_text(gap ? shift : 0) + "/TB'";
    };
    return with({"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=30:duration=4" + shifted(picture_shift, "setpts"), "-f",
                 "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4" + shifted(sound_shift, "asetpts")},
                with(kH264, {"-c:a", "aac", "-fps_mode", "vfr"}));
  };
}

// 700 s of picture at 2 fps; 20 s of sound, whose second half moves ten minutes later.
GapClip ten_minutes_later(const std::vector<std::string>& codecs) {
  return [codecs](bool gap) {
    return with({"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=2:duration=700", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=48000:duration=20", "-af",
                 std::string("asetpts='PTS+gte(T\\,10)*") + (gap ? "600" : "0") + "/TB'"},
                codecs);
  };
}

// 2400 s of picture at 1 fps; sound all along, or forty bursts of a second, a minute apart.
std::vector<std::string> bursts(bool gaps) {
  const std::string sound = gaps ? "sine=frequency=440:sample_rate=16000:duration=40,asetpts='PTS+floor(T)*59/TB'"
                                 : "sine=frequency=440:sample_rate=16000:duration=2400";
  return with({"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=1:duration=2400", "-f", "lavfi", "-i", sound},
              with(kH264, {"-c:a", "libopus"}));
}

// A silence in an output's sound; a pause that runs to the sound's end has no end to check.
struct Silence {
  double start;
  std::optional<double> end;
};

// How far an output's sound end and its silences' starts and ends may lie from those expected.
struct Tolerances {
  double sound_end;
  double start;
  double end;
};

// A gap in the sound stays as silence of its stretched length, however long and in every
// container, and ffmpeg does not hold that silence in memory: its peak is that of the same
// file without the gaps, give or take a few tens of megabytes (ten minutes of silence held
// at once are 115 MB).
// - A gap of an hour from inside the picture to after its end stays up to the picture's
//   end and is closed up after it: the sound after the gap follows the picture. A gap of
//   ten minutes inside the picture's span (a recorder that paused both) stays whole.
// - In MP4 and QuickTime the packet before a gap states the gap as its length; Matroska,
//   WebM, MPEG-TS and FLV state none. The gap is found where the sound really is. MPEG-TS
//   is the exception that ffmpeg makes: its clock jumps when a recording restarts, so
//   ffmpeg takes a jump of more than ten seconds for a new clock, and the sound after it
//   follows on.
// - Motion-triggered recordings pause their sound dozens of times: forty bursts of a
//   second, a minute apart, each pause staying a silence.
TEST_F(HeldMediaIpcTest, gaps_in_the_sound_stay_as_silence_and_cost_no_memory) {
  struct Case {
    std::string name;
    std::string file;  // its extension names the container
    GapClip clip;
    float fps;
    Tolerances within;
    double sound_end;  // where the output's sound ends
    std::vector<Silence> silences;
  };
  // 30 -> 25 fps stretches every time by 1.2.
  const Tolerances tight{.sound_end = 0.15, .start = 0.15, .end = 0.15};
  std::vector<Case> cases = {
      {"after the picture's end", "clip.mkv", halves_moved(0, 3600), 25, tight, (4 + 2) * 1.2, {{2 * 1.2, 4 * 1.2}}},
      {"inside the picture's span", "clip.mkv", halves_moved(600, 600), 25, tight, 604 * 1.2, {{2 * 1.2, 602 * 1.2}}},
  };
  // 2 -> 4 fps halves every time; the sound is padded to the picture's end.
  const struct {
    const char* file;
    std::vector<std::string> codecs;
    bool gap_read_as_a_gap = true;
  } containers[] = {
      {"clip.mp4", with(kH264, kAac)},
      {"clip.mov", with(kH264, kAac)},
      {"clip.mkv", with(kH264, kAac)},
      {"clip.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"}},
      {"clip.ts", with(kH264, kAac), false},
      {"FLV under an MP4 name.mp4", with(kH264, with(kAac, {"-f", "flv"}))},
  };
  for (const auto& c : containers) {
    const auto spans =
        c.gap_read_as_a_gap ? std::vector<Silence>{{5, 305}, {310, 350}} : std::vector<Silence>{{10, 350}};
    cases.push_back({c.file, c.file, ten_minutes_later(c.codecs), 4, {0.2, 0.15, 0.2}, 350, spans});
  }
  // 1 -> 4 fps: each burst lasts 0.25 s (and the tempo stages' tail), every 15 s; the last
  // pause runs to the end.
  Case many{"forty bursts of a second, a minute apart", "clip.mkv", bursts, 4, {0.3, 0.15, 0.1}, 600, {}};
  for (int i = 0; i < 40; ++i) {
    many.silences.push_back({15.0 * i + 0.25, i + 1 < 40 ? std::optional(15.0 * (i + 1)) : std::nullopt});
  }
  cases.push_back(std::move(many));

  const auto expect_silences = [](const fs::path& out, const Case& c) {
    const Silences result = silences(out, 1.0);
    EXPECT_NEAR(result.end, c.sound_end, c.within.sound_end);
    ASSERT_EQ(result.spans.size(), c.silences.size());
    for (std::size_t i = 0; i < c.silences.size(); ++i) {
      EXPECT_NEAR(result.spans[i].first, c.silences[i].start, c.within.start) << i;
      if (c.silences[i].end) {
        EXPECT_NEAR(result.spans[i].second, *c.silences[i].end, c.within.end) << i;
      }
    }
  };
  IpcSession ipc;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t peaks[2] = {};
    for (const bool gaps : {false, true}) {
      const fs::path clip = work_ / (c.name + (gaps ? " gaps" : " whole")) / c.file;
      fs::create_directories(clip.parent_path());
      make_with_ffmpeg(with(c.clip(gaps), {clip.string()}));
      FfmpegPeakWatch watch(clip.parent_path().string());
      const fs::path out = convert(ipc, clip, c.fps);
      peaks[gaps] = watch.stop();
      if (gaps) expect_silences(out, c);
    }
    expect_no_more_memory_than_without_gaps(peaks);
  }
}

// A recording with a damaged stretch (here 230 MB of zero bytes, as a preallocated download
// that was never filled in leaves) takes ffmpeg over half a minute to read through without
// a packet to list: it is read as long as ffmpeg keeps reading it, and converts whole, with
// its sound.
TEST_F(HeldMediaIpcTest, a_long_damaged_stretch_is_read_through_with_the_sound_kept) {
  const fs::path clip = work_ / "damaged" / "recording.ts";
  fs::create_directories(clip.parent_path());
  const fs::path part = clip.parent_path() / "part.source";
  make_with_ffmpeg(clip_args(5, with(with(kH264, kAac), {"-f", "mpegts", part.string()})));
  const std::string recording = read_text(part);
  fs::remove(part);
  write_text(clip, recording);
  fs::resize_file(clip, recording.size() + (std::size_t{230} << 20));
  {
    std::ofstream append(clip, std::ios::binary | std::ios::app);
    append << recording;
  }
  // Reading through takes many spans of a short limit without a frame: a measure that did
  // not count reading as progress would be given up, and the file with it.
  IpcSession ipc({std::string(engine::kTestOnlyScanQuietLimitVariable) + "=3"});
  const fs::path out = convert(ipc, clip, 30);
  const MediaFacts result = probe_media(out);
  ASSERT_TRUE(result.video && result.audio) << ipc.log_text();
  EXPECT_EQ(result.video->frames, 300u);
  const PacketSpan sound = packet_span(out, "a");
  EXPECT_GT(sound.end - sound.start, 9.5);
}

// Sound that starts a second after its picture starts twice as late after it at 30 -> 15
// fps, also when ffprobe is missing or cannot read the file and ffmpeg alone measures it.
TEST_F(HeldMediaIpcTest, sound_that_starts_late_keeps_its_place_with_or_without_ffprobe) {
  const struct {
    const char* name;
    std::optional<bool> failing_ffprobe;  // none: the real ffprobe
  } cases[] = {{"ffprobe", std::nullopt}, {"no ffprobe", false}, {"an ffprobe that fails", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path clip = work_ / c.name / "late.mkv";
    make_clip(clip, {.rate = "30", .seconds = 4, .size = "32x32", .audio_start = 1.0});
    ScratchFolder tools;
    IpcSession ipc(c.failing_ffprobe ? std::vector{tools_without_ffprobe(tools, *c.failing_ffprobe)}
                                     : std::vector<std::string>{});
    const double late = packet_span(clip, "a").start - packet_span(clip, "v").start;
    ASSERT_NEAR(late, 1.0, 0.05);
    const fs::path out = convert(ipc, clip, 15);
    const PacketSpan picture = packet_span(out, "v");
    const PacketSpan sound = packet_span(out, "a");
    EXPECT_NEAR(sound.start - picture.start, 2 * late, 0.03);
    EXPECT_NEAR(picture.end - picture.start, 8.0, 0.1);
    EXPECT_NEAR(sound.end, picture.end, 0.1);
    EXPECT_EQ(ipc.log_text().find("ProbeFallback") != std::string::npos, c.failing_ffprobe == true) << ipc.log_text();
  }
}

// ffmpeg prints tag keys and languages as they are, line feeds included, in its description
// of a source, where they can read as a stream or duration line of its own. Without
// ffprobe nothing is read from that description: the real picture converts whole, and
// when ffprobe could not read the file the log says why ffmpeg measured it instead.
TEST_F(HeldMediaIpcTest, tags_that_read_like_ffmpeg_s_own_lines_change_nothing) {
  const std::string forged =
      "x\n  Stream #0:9: Video: h264, 9999x9999, 1000 fps (default)\n  Duration: 99:00:00.00, start: 0.000000, "
      "bitrate: 1 kb/s\ny";
  const struct {
    const char* file;
    std::vector<std::string> tags;
  } sources[] = {
      {"key.mp4", {"-movflags", "use_metadata_tags", "-metadata", forged + "=v", "-metadata", "Duration:1:00:00=z"}},
      {"language.mkv", {"-metadata:s:v:0", "language=eng" + forged, "-metadata:s:a:0", "language=eng" + forged}},
  };
  for (const auto& source : sources) {
    for (const bool failing_ffprobe : {false, true}) {
      SCOPED_TRACE(std::string(source.file) + (failing_ffprobe ? ", ffprobe failing" : ", no ffprobe"));
      const fs::path clip = work_ / (std::string(source.file) + std::to_string(failing_ffprobe)) / source.file;
      fs::create_directories(clip.parent_path());
      make_with_ffmpeg(clip_args(3, with(with(kH264, kAac), with(source.tags, {clip.string()}))));
      ScratchFolder tools;
      IpcSession ipc({tools_without_ffprobe(tools, failing_ffprobe)});
      const fs::path out = convert(ipc, clip, 15);
      const MediaFacts result = probe_media(out);
      ASSERT_TRUE(result.video && result.audio);
      EXPECT_EQ(result.video->frames, 90u);
      const PacketSpan picture = packet_span(out, "v");
      EXPECT_NEAR(picture.end - picture.start, 6.0, 0.1);
      EXPECT_NEAR(packet_span(out, "a").end, 6.0, 0.15);
      EXPECT_EQ(ipc.log_text().find("] [ERROR] ProbeFallback : ffprobe could not read " + clip.string() +
                                    ": ffprobe failed; ffmpeg reads it instead\n") != std::string::npos,
                failing_ffprobe)
          << ipc.log_text();
    }
  }
}

// AVI declares one largest size for its sound's packets; a reader counts a larger packet
// as two, and everything after it plays late. Loud bursts of noise in mono sound at 320
// kbit/s made such packets. The sound of every AVI output has no gap in its timestamps and
// ends with its picture.
TEST_F(HeldMediaIpcTest, avi_sound_has_no_gaps_and_ends_with_its_picture) {
  const struct {
    const char* name;
    std::vector<std::string> sound;
  } sources[] = {
      {"mono, 44.1 kHz", {"-ac", "1", "-ar", "44100", "-c:a", "pcm_s16le"}},
      {"mono, 11.025 kHz, 8 bits", {"-ac", "1", "-ar", "11025", "-c:a", "pcm_u8"}},
      {"stereo, 48 kHz", {"-ac", "2", "-ar", "48000", "-c:a", "pcm_s16le"}},
  };
  IpcSession ipc;
  int row = 0;
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    const fs::path clip = work_ / std::to_string(row++) / "bursts.avi";
    fs::create_directories(clip.parent_path());
    make_with_ffmpeg(with({"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=30:duration=20", "-f", "lavfi", "-i",
                           "aevalsrc='lt(mod(t\\,1)\\,0.3)*(random(0)*2-1)':s=48000:d=20", "-c:v", "mpeg4"},
                          with(source.sound, {clip.string()})));
    const fs::path out = convert(ipc, clip, 25, 320);
    auto run = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffprobe",
                                          .args = {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                   "packet=pts,duration", "-of", "csv=p=0", out.string()}});
    ASSERT_TRUE(run && run.value().status.success());
    std::size_t gaps = 0;
    std::optional<long long> next;
    std::istringstream lines(run.value().stdout_text);
    for (std::string line; std::getline(lines, line);) {
      const long long pts = std::stoll(line);
      const long long duration = std::stoll(line.substr(line.find(',') + 1));
      if (next && pts != *next) ++gaps;
      next = pts + duration;
    }
    EXPECT_EQ(gaps, 0u);
    EXPECT_NEAR(packet_span(out, "a").end, 24.0, 0.05);
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
