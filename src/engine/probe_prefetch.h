#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "core/result.h"
#include "engine/media_probe.h"

namespace veloxa::engine {

// ffprobe's start-up is a large share of a short file's work, and reading a file through
// to measure its sound takes a moment too, so a batch probes and measures the next file
// while the current one encodes. The prefetch only reads the source; the file's own job
// takes its result as if it had probed and measured the file itself at that moment
// (falling back to ffmpeg and logging exactly as without it). The source is read through
// at most once: a measure that failed is the job's failure, not a reason to read again.
class ProbePrefetch {
 public:
  // Starts ffprobe on `input` on a thread of its own, then ffmpeg's scan of it
  // (scan_media), which decodes the sound only with `keep_sound`; a cancellation of
  // `cancel` kills them. Nothing when no thread can be started: the file's job then
  // probes in its turn.
  static std::unique_ptr<ProbePrefetch> start(std::filesystem::path ffprobe_path, std::filesystem::path ffmpeg_path,
                                              std::filesystem::path input, bool keep_sound, std::stop_token cancel);
  ProbePrefetch(const ProbePrefetch&) = delete;
  ProbePrefetch& operator=(const ProbePrefetch&) = delete;
  // Stops the probe if it still runs and waits for it.
  ~ProbePrefetch();

  [[nodiscard]] const std::filesystem::path& input() const { return input_; }

  // Waits for the result, calling `progressed` whenever the measure moves on meanwhile;
  // when `stop` fires first, the probe is killed and its (failed) result returned.
  Result<ProbeInfo, std::string> take(std::stop_token stop, const ProgressNote& progressed = [] {});

 private:
  ProbePrefetch(std::filesystem::path ffprobe_path, std::filesystem::path ffmpeg_path, std::filesystem::path input,
                bool keep_sound, std::stop_token cancel);

  // Passes the measure's progress on to whoever waits for the result.
  void note_progress();

  std::filesystem::path input_;
  std::stop_source own_stop_;
  std::mutex waiter_mutex_;
  ProgressNote waiter_;  // the progress note of the job that waits; empty while none does
  std::future<Result<ProbeInfo, std::string>> result_;  // last: its thread uses the members above
};

}  // namespace veloxa::engine
