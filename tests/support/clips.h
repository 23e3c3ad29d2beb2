#pragma once

// Small clips made with ffmpeg's own test sources, and what ffprobe says of a file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "build_tree.h"
#include "core/json.h"
#include "fixture_failure.h"
#include "platform/process.h"
#include "scratch_folder.h"

namespace veloxa::test_support {

struct ClipSpec {
  std::string rate = "30";  // frames per second, e.g. "30000/1001"
  double seconds = 2.0;
  std::string size = "160x120";
  bool audio = true;
  std::optional<std::string> creation_time;  // the container's creation_time tag
  std::string subtitles;                     // SRT cues for a subtitle stream
  bool streamed = false;                     // written through a pipe, as a recording is: no duration
};

// Writes a clip; the container follows the extension (H.264/AAC for mp4 and mkv, VP9/Opus
// for webm).
inline void make_clip(const fs::path& path, const ClipSpec& spec) {
  const std::string seconds = std::to_string(spec.seconds);
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + spec.size + ":rate=" + spec.rate + ":duration=" + seconds};
  if (spec.audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + seconds});
  const fs::path cues = path.string() + ".srt";
  if (!spec.subtitles.empty()) {
    write_text(cues, spec.subtitles);
    args.insert(args.end(), {"-i", cues.string(), "-c:s", "srt"});
  }
  if (path.extension() == ".webm") {
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k"});
    if (spec.audio) args.insert(args.end(), {"-c:a", "libopus"});
  } else {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (spec.audio) args.insert(args.end(), {"-c:a", "aac"});
  }
  if (spec.creation_time) args.insert(args.end(), {"-metadata", "creation_time=" + *spec.creation_time});
  if (spec.streamed) args.insert(args.end(), {"-f", path.extension() == ".webm" ? "webm" : "matroska", "pipe:1"});
  else args.push_back(path.string());
  fs::create_directories(path.parent_path());
  auto made = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffmpeg", .args = args});
  fs::remove(cues);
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
  double duration = 0.0;
  int sample_rate = 0;       // audio only
};

struct MediaFacts {
  std::optional<StreamFacts> video;
  std::optional<StreamFacts> audio;
  double duration = 0.0;
  std::string creation_time;
};

inline MediaFacts probe_media(const fs::path& path) {
  MediaFacts facts;
  auto run = platform::run_and_capture(
      {.program = kBuildResources / "binaries" / "ffprobe",
       .args = {"-v", "error", "-count_packets", "-show_entries",
                "stream=codec_type,codec_name,nb_read_packets,duration,sample_rate:format=duration:format_tags=creation_time", "-of",
                "json", path.string()}});
  if (!run || !run.value().status.success()) {
    report_fixture_failure("ffprobe failed on " + path.string());
    return facts;
  }
  const auto json = JsonIn::parse(run.value().stdout_text);
  const auto number = [](const JsonIn& v, const char* key) {
    return v.contains(key) ? std::stod(v[key].get<std::string>()) : 0.0;
  };
  for (const auto& s : json["streams"]) {
    StreamFacts f{.codec = s.value("codec_name", ""),
                  .frames = s.contains("nb_read_packets") ? std::stoull(s["nb_read_packets"].get<std::string>()) : 0,
                  .duration = number(s, "duration"),
                  .sample_rate = static_cast<int>(number(s, "sample_rate"))};
    if (s["codec_type"] == "video") facts.video = f;
    if (s["codec_type"] == "audio") facts.audio = f;
  }
  if (json.contains("format")) {
    facts.duration = number(json["format"], "duration");
    if (json["format"].contains("tags")) facts.creation_time = json["format"]["tags"].value("creation_time", "");
  }
  return facts;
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

}  // namespace veloxa::test_support
