#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <stop_token>
#include <string>

#include "core/result.h"
#include "engine/media_probe.h"

namespace veloxa::engine {

// ffprobe's start-up is a large share of a short file's work, and reading a file through
// to measure its sound takes a moment too, so a batch probes and measures the next file
// while the current one encodes. The prefetch only reads the source; the file's own job
// takes its result as if it had run ffprobe itself at that moment (falling back to ffmpeg
// and logging exactly as without it) and measures the sound itself if the prefetch could
// not.
class ProbePrefetch {
 public:
  // Starts ffprobe on `input` on a thread of its own, then, with `measure_sound` and when
  // the source has sound, ffmpeg's scan of it (scan_media); a cancellation of `cancel`
  // kills them. Nothing when no thread can be started: the file's job then probes in its
  // turn.
  static std::unique_ptr<ProbePrefetch> start(std::filesystem::path ffprobe_path, std::filesystem::path ffmpeg_path,
                                              std::filesystem::path input, bool measure_sound, std::stop_token cancel);
  ProbePrefetch(const ProbePrefetch&) = delete;
  ProbePrefetch& operator=(const ProbePrefetch&) = delete;
  // Stops the probe if it still runs and waits for it.
  ~ProbePrefetch();

  [[nodiscard]] const std::filesystem::path& input() const { return input_; }

  // Waits for the result; when `stop` fires first, the probe is killed and its
  // (failed) result returned.
  Result<ProbeInfo, std::string> take(std::stop_token stop);

 private:
  ProbePrefetch(std::filesystem::path ffprobe_path, std::filesystem::path ffmpeg_path, std::filesystem::path input,
                bool measure_sound, std::stop_token cancel);

  std::filesystem::path input_;
  std::stop_source own_stop_;
  std::future<Result<ProbeInfo, std::string>> result_;
};

}  // namespace veloxa::engine
