#pragma once

// Small clips made with ffmpeg's own test sources, and what ffprobe says of a file.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "build_tree.h"
#include "core/json.h"
#include "engine/chapter_metadata.h"
#include "fixture_failure.h"
#include "platform/process.h"
#include "scratch_folder.h"

namespace veloxa::test_support {

// A chapter mark, in seconds.
struct ClipChapter {
  double start = 0.0;
  double end = 0.0;
  std::string title;

  bool operator==(const ClipChapter&) const = default;
};

struct ClipSpec {
  std::string rate = "30";  // frames per second, e.g. "30000/1001"
  double seconds = 2.0;
  std::string size = "160x120";
  bool audio = true;
  std::optional<std::string> creation_time;  // the container's creation_time tag
  std::string subtitles;                     // SRT cues for a subtitle stream
  bool streamed = false;                     // written through a pipe, as a recording is: no duration
  double audio_start = 0.0;                  // where the audio begins, in seconds; it lasts to the end
  std::vector<ClipChapter> chapters;
  std::optional<int> time_scale;  // MP4: the video's clock in ticks per second, e.g. one tick per frame
  // Picture and sound that can be lined up (sync_measure.h): a black picture with a white
  // flash and silence with a 1 kHz beep, each 0.1 s long, at 1 s, 3 s, 5 s, ...
  bool flashes = false;
  std::optional<double> audio_seconds;  // sound shorter or longer than the picture
  int sample_rate = 0;                  // of the sound; 0 leaves the generator's own
  // A stretch of the sound dropped with its timestamps kept, as recorders leave when they
  // lose sound: its start and length in seconds.
  std::optional<std::pair<double, double>> audio_gap;
  std::string video_filter;         // drawn on the picture, e.g. a border
  std::vector<std::string> codecs;  // the codec arguments, in place of those the extension picks
};

// Writes a clip; the container follows the extension (H.264/AAC for mp4 and mkv, VP9/Opus
// for webm, MPEG-4 Part 2 video with AC-3 audio for avi, as cameras wrote them).
inline void make_clip(const fs::path& path, const ClipSpec& spec) {
  const std::string seconds = std::to_string(spec.seconds);
  const std::string flash_times = "lt(mod(t+1\\,2)\\,0.1)";  // true for 0.1 s from 1 s, 3 s, 5 s, ...
  std::string picture = spec.flashes ? "color=black:size=" + spec.size + ":rate=" + spec.rate + ":duration=" + seconds +
                                           ",drawbox=color=white:thickness=fill:enable='" + flash_times + "'"
                                     : "testsrc2=size=" + spec.size + ":rate=" + spec.rate + ":duration=" + seconds;
  if (!spec.video_filter.empty()) picture += "," + spec.video_filter;
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", picture};
  if (spec.audio && spec.audio_start > 0) args.insert(args.end(), {"-itsoffset", std::to_string(spec.audio_start)});
  const std::string sound_seconds = std::to_string(spec.audio_seconds.value_or(spec.seconds - spec.audio_start));
  const std::string rate = spec.sample_rate > 0 ? std::to_string(spec.sample_rate) : "44100";
  std::string sound = spec.flashes ? "aevalsrc='0.8*" + flash_times + "*sin(2*PI*1000*t)':sample_rate=" + rate +
                                         ":duration=" + sound_seconds
                                   : "sine=frequency=440:sample_rate=" + rate + ":duration=" + sound_seconds;
  if (spec.audio_gap)
    sound += ",aselect='not(between(t\\," + std::to_string(spec.audio_gap->first) + "\\," +
             std::to_string(spec.audio_gap->first + spec.audio_gap->second) + "))'";
  if (spec.audio) args.insert(args.end(), {"-f", "lavfi", "-i", sound});
  const fs::path cues = path.string() + ".srt";
  if (!spec.subtitles.empty()) {
    write_text(cues, spec.subtitles);
    args.insert(args.end(), {"-i", cues.string(), "-c:s", "srt"});
  }
  const fs::path marks = path.string() + ".chapters";
  if (!spec.chapters.empty()) {
    // Written as the program writes its own, titles escaped.
    std::vector<engine::Chapter> chapters;
    for (const auto& c : spec.chapters) chapters.push_back({.start = c.start, .end = c.end, .tags = {{"title", c.title}}});
    write_text(marks, engine::scaled_chapter_metadata(chapters, 0.0, 1.0));
    const int input = 1 + (spec.audio ? 1 : 0) + (spec.subtitles.empty() ? 0 : 1);
    args.insert(args.end(), {"-f", "ffmetadata", "-i", marks.string(), "-map_chapters", std::to_string(input)});
  }
  if (!spec.codecs.empty()) {
    args.insert(args.end(), spec.codecs.begin(), spec.codecs.end());
  } else if (path.extension() == ".webm") {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k"});
    if (spec.audio) args.insert(args.end(), {"-c:a", "libopus"});
  } else if (path.extension() == ".avi") {
    args.insert(args.end(), {"-c:v", "mpeg4", "-f", "avi"});
    if (spec.audio) args.insert(args.end(), {"-c:a", "ac3"});
  } else {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (spec.audio) args.insert(args.end(), {"-c:a", "aac"});
  }
  if (spec.time_scale) args.insert(args.end(), {"-video_track_timescale", std::to_string(*spec.time_scale)});
  if (spec.creation_time) args.insert(args.end(), {"-metadata", "creation_time=" + *spec.creation_time});
  if (spec.streamed) args.insert(args.end(), {"-f", path.extension() == ".webm" ? "webm" : "matroska", "pipe:1"});
  else args.push_back(path.string());
  fs::create_directories(path.parent_path());
  auto made = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffmpeg", .args = args});
  fs::remove(cues);
  fs::remove(marks);
  if (!made || !made.value().status.success()) {
    report_fixture_failure("ffmpeg did not make " + path.string() + ": " +
                           (made ? made.value().stderr_text : "ffmpeg did not start"));
    return;
  }
  if (spec.streamed) write_text(path, made.value().stdout_text);
}

struct StreamFacts {
  std::string codec;
  std::uint64_t frames = 0;  // packets counted (one per frame for these codecs)
  double start = 0.0;
  double duration = 0.0;
  int sample_rate = 0;       // audio only
};

struct MediaFacts {
  std::optional<StreamFacts> video;
  std::optional<StreamFacts> audio;
  double start = 0.0;  // where the file's time line starts (MPEG-TS files start at 1.4 s)
  double duration = 0.0;
  std::string creation_time;
};

// The span of a stream's decoded frames, from the first one's time to the last one's end.
inline std::pair<double, double> frame_span(const JsonIn& frames, const JsonIn& stream_index, double frame_length,
                                            int sample_rate) {
  double first = 1e300;
  double last_end = -1e300;
  for (const auto& frame : frames) {
    if (frame["stream_index"] != stream_index) continue;
    const char* time_key = frame.contains("best_effort_timestamp_time") ? "best_effort_timestamp_time" : "pkt_dts_time";
    if (!frame.contains(time_key)) continue;
    const double at = std::stod(frame[time_key].get<std::string>());
    const double length = frame.contains("nb_samples") ? frame["nb_samples"].get<double>() / sample_rate
                          : frame.contains("pkt_duration_time") ? std::stod(frame["pkt_duration_time"].get<std::string>())
                                                                : frame_length;
    first = std::min(first, at);
    last_end = std::max(last_end, at + length);
  }
  return {first, last_end};
}

// What ffprobe says of a file. A video's start and duration are the container's where it
// records them (AVI records no presentation times, from which decoding would guess);
// an audio stream's, and a video's duration in Matroska, which records none, come from
// the decoded frames (AVI's audio length is an estimate of its own, and Matroska's
// stream start misses audio that begins after the first seconds).
inline MediaFacts probe_media(const fs::path& path) {
  MediaFacts facts;
  auto run = platform::run_and_capture(
      {.program = kBuildResources / "binaries" / "ffprobe",
       .args = {"-v", "error", "-count_packets", "-show_entries",
                "stream=index,codec_type,codec_name,nb_read_packets,duration,start_time,sample_rate,avg_frame_rate:"
                "format=start_time,duration:format_tags=creation_time:"
                "frame=stream_index,best_effort_timestamp_time,pkt_dts_time,pkt_duration_time,nb_samples",
                "-of", "json", path.string()}});
  if (!run || !run.value().status.success()) {
    report_fixture_failure("ffprobe failed on " + path.string());
    return facts;
  }
  const auto json = JsonIn::parse(run.value().stdout_text);
  const auto number = [](const JsonIn& v, const char* key) {
    return v.contains(key) ? std::stod(v[key].get<std::string>()) : 0.0;
  };
  for (const auto& s : json["streams"]) {
    const bool video = s["codec_type"] == "video";
    StreamFacts f{.codec = s.value("codec_name", ""),
                  .frames = s.contains("nb_read_packets") ? std::stoull(s["nb_read_packets"].get<std::string>()) : 0,
                  .sample_rate = static_cast<int>(number(s, "sample_rate"))};
    const std::string rate = s.value("avg_frame_rate", "0/1");
    const double frame_length = std::stod(rate.substr(rate.find('/') + 1)) / std::stod(rate);
    const auto [first, last_end] = frame_span(json.value("frames", JsonIn::array()), s["index"], frame_length, f.sample_rate);
    f.start = video && s.contains("start_time") ? number(s, "start_time") : first;
    f.duration = video && s.contains("duration") ? number(s, "duration") : std::max(last_end - first, 0.0);
    if (video) facts.video = f;
    if (s["codec_type"] == "audio") facts.audio = f;
  }
  if (json.contains("format")) {
    facts.start = number(json["format"], "start_time");
    facts.duration = number(json["format"], "duration");
    if (json["format"].contains("tags")) facts.creation_time = json["format"]["tags"].value("creation_time", "");
  }
  return facts;
}

// A file's chapter marks.
inline std::vector<ClipChapter> chapter_marks(const fs::path& path) {
  std::vector<ClipChapter> marks;
  auto run = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffprobe",
                                        .args = {"-v", "error", "-show_chapters", "-of", "json", path.string()}},
                                       std::nullopt, {}, std::size_t{64} << 20);
  if (!run || !run.value().status.success()) {
    report_fixture_failure("ffprobe failed on " + path.string());
    return marks;
  }
  const JsonIn json = JsonIn::parse(run.value().stdout_text);
  for (const auto& c : json.value("chapters", JsonIn::array()))
    marks.push_back({.start = std::stod(c["start_time"].get<std::string>()),
                     .end = std::stod(c["end_time"].get<std::string>()),
                     .title = c.contains("tags") ? c["tags"].value("title", "") : ""});
  return marks;
}

// The start times, in seconds, of a file's subtitle cues.
inline std::vector<double> subtitle_starts(const fs::path& path) {
  std::vector<double> starts;
  auto run = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffprobe",
                                        .args = {"-v", "error", "-select_streams", "s", "-show_entries",
                                                 "packet=pts_time", "-of", "json", path.string()}});
  if (!run || !run.value().status.success()) {
    report_fixture_failure("ffprobe failed on " + path.string());
    return starts;
  }
  const JsonIn json = JsonIn::parse(run.value().stdout_text);
  if (json.contains("packets"))
    for (const auto& p : json["packets"]) starts.push_back(std::stod(p["pts_time"].get<std::string>()));
  return starts;
}

// Runs the build tree's ffmpeg (quietly, overwriting) to make a fixture that make_clip
// cannot: `args` from the first input on, into an existing folder.
inline void make_with_ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  auto made = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffmpeg", .args = all});
  if (!made || !made.value().status.success())
    report_fixture_failure("ffmpeg failed: " + (made ? made.value().stderr_text : std::string("did not start")));
}

// Where a file's time line starts (MPEG-TS files start at 1.4 s), in seconds.
inline double file_start(const fs::path& path) {
  auto run = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffprobe",
                                        .args = {"-v", "quiet", "-show_entries", "format=start_time", "-of",
                                                 "csv=p=0", path.string()}});
  if (!run || !run.value().status.success()) {
    report_fixture_failure("ffprobe failed on " + path.string());
    return 0.0;
  }
  return std::atof(run.value().stdout_text.c_str());
}

// Where the packets of a file's first stream of a kind ("v" or "a") begin and end, in
// seconds on the file's time line, as ffmpeg reads them: what the file holds, whatever
// its header claims.
struct PacketSpan {
  double start = 0.0;
  double end = 0.0;
};

inline PacketSpan packet_span(const fs::path& path, const std::string& kind) {
  PacketSpan span{1e300, -1e300};
  auto run = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffprobe",
                                        .args = {"-v", "quiet", "-select_streams", kind + ":0", "-show_entries",
                                                 "packet=pts_time,dts_time,duration_time", "-of", "json", path.string()}},
                                       std::nullopt, {}, std::size_t{256} << 20);
  if (!run || !run.value().status.success()) {
    report_fixture_failure("ffprobe failed on " + path.string());
    return {};
  }
  const JsonIn json = JsonIn::parse(run.value().stdout_text);
  for (const auto& p : json.value("packets", JsonIn::array())) {
    const char* time_key = p.contains("pts_time") ? "pts_time" : "dts_time";
    if (!p.contains(time_key)) continue;
    const double at = std::stod(p[time_key].get<std::string>());
    const double length = p.contains("duration_time") ? std::stod(p["duration_time"].get<std::string>()) : 0.0;
    span.start = std::min(span.start, at);
    span.end = std::max(span.end, at + length);
  }
  return span;
}

}  // namespace veloxa::test_support
