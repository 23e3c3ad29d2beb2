#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace veloxa::engine {

// What the conversion needs to know of a source.
struct ProbeInfo {
  double fps = 0.0;
  double duration = 0.0;
  std::optional<std::string> creation_time;  // the container's tag, verbatim (ffprobe only)
};

// The part of ffprobe's JSON that is read; absent and null fields are empty.
struct ProbeStream {
  std::optional<std::string> avg_frame_rate;
  std::optional<std::string> r_frame_rate;
};
struct ProbeTags {
  std::optional<std::string> creation_time;
};
struct ProbeFormat {
  std::optional<std::string> duration;
  std::optional<ProbeTags> tags;
};
struct FfprobeJson {
  std::optional<std::vector<ProbeStream>> streams;
  std::optional<ProbeFormat> format;
};

// Decodes ffprobe's output strictly: one JSON value, the listed fields with their types,
// no key twice in one object; other keys are ignored. The error is the reader's text.
Result<FfprobeJson, std::string> decode_ffprobe_json(std::string_view text);

// "30000/1001", "24 / 1" or "25"; nothing when a part does not parse or the
// denominator is not positive.
std::optional<double> parse_frame_rate(std::string_view text);

// The facts from ffprobe's output, or the failure text ("ffprobe: FPS not found", ...).
Result<ProbeInfo, std::string> read_ffprobe_output(std::string_view stdout_text);

// The facts from the input description that ffmpeg prints on standard error.
Result<ProbeInfo, std::string> read_ffmpeg_description(std::string_view stderr_text);

// Runs ffprobe / ffmpeg on the input; the failure is a text.
Result<ProbeInfo, std::string> probe_with_ffprobe(const std::string& ffprobe_path, const std::string& input,
                                                  std::stop_token stop = {});
Result<ProbeInfo, std::string> probe_with_ffmpeg(const std::string& ffmpeg_path, const std::string& input,
                                                 std::stop_token stop = {});

class ProbePrefetch;

// ffprobe first when there is one, then ffmpeg; when both fail, a "ProbeFailed" log
// line and FfprobeFailed with ffmpeg's failure text. The stop token only serves the
// per-file time limit. A prefetch of this same input stands for the ffprobe run.
Result<ProbeInfo> probe_input(const std::string& ffmpeg_path, const std::optional<std::string>& ffprobe_path,
                              const std::string& input, std::stop_token stop = {},
                              ProbePrefetch* prefetched = nullptr);

}  // namespace veloxa::engine
