/*
 * Runs ffprobe and then ffmpeg's scan of one source on an async task, so that a later take() finds
 * the result ready or still coming. start() wraps the private constructor and turns a thread that
 * cannot be started into nullptr. The task stops on either the caller's cancel token or own_stop_,
 * which both take() and the destructor trigger. While take() waits, the scan's progress reaches
 * its caller through waiter_, guarded by waiter_mutex_.
 */
#include "engine/probe_prefetch.h"

#include <future>
#include <optional>
#include <system_error>

#include "engine/conversion_controller.h"
#include "platform/thread_start.h"

namespace veloxa::engine {

std::unique_ptr<ProbePrefetch> ProbePrefetch::start(std::filesystem::path ffprobe_path,
                                                    std::filesystem::path ffmpeg_path, std::filesystem::path input,
                                                    bool keep_sound, std::stop_token cancel) {
  try {
    // The constructor is private, so make_unique cannot reach it; a std::system_error thrown while
    // starting the task becomes nullptr here.
    return std::unique_ptr<ProbePrefetch>(new ProbePrefetch(std::move(ffprobe_path), std::move(ffmpeg_path),
                                                            std::move(input), keep_sound, std::move(cancel)));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

namespace {

// ffprobe, then ffmpeg's measure of the source with the video streams that the conversion
// leaves out left out too, its sound decoded only when it is kept: the one read of the
// source through. A measure that could not start its threads is left to the file's own
// job.
Result<ProbeInfo, std::string> probe_and_measure(const std::filesystem::path& ffprobe,
                                                 const std::filesystem::path& ffmpeg,
                                                 const std::filesystem::path& input, bool keep_sound,
                                                 const std::stop_token& stop, const ProgressNote& progressed) {
  auto probed = probe_with_ffprobe(ffprobe, input, stop);
  // A failed ffprobe is returned as it is, with no scan.
  if (!probed) return probed;
  try {
    auto scan =
        scan_media(ffmpeg, input, probed->other_videos, keep_sound && probed->has_audio, stop, progressed);
    // A failed scan is kept in the result, which still counts as a successful probe.
    if (scan)
      take_measure(*probed, std::move(scan).value());
    else
      probed->scan_failure = scan.error();
  } catch (const std::system_error&) {
  }
  return probed;
}

}  // namespace

ProbePrefetch::ProbePrefetch(std::filesystem::path ffprobe_path, std::filesystem::path ffmpeg_path,
                             std::filesystem::path input, bool keep_sound, std::stop_token cancel)
    : input_(std::move(input)) {
  platform::fail_thread_start_if_asked("probe-prefetch");
  // The lambda copies input_ and both stop tokens, but keeps `this` for note_progress.
  result_ = std::async(std::launch::async, [this, ffprobe = std::move(ffprobe_path), ffmpeg = std::move(ffmpeg_path),
                                            in = input_, keep_sound, cancel, own = own_stop_.get_token()] {
    const EitherStop either(cancel, own);
    return probe_and_measure(ffprobe, ffmpeg, in, keep_sound, either.token(), [this] { note_progress(); });
  });
}

ProbePrefetch::~ProbePrefetch() {
  // Stopping first spares destroying an untaken prefetch a wait for the whole scan; the wait is
  // still needed, since the task calls back into `this`.
  own_stop_.request_stop();
  // After take() has called get(), result_ is no longer valid and there is nothing to wait for.
  if (result_.valid()) result_.wait();
}

void ProbePrefetch::note_progress() {
  // The callback runs on the prefetch thread under the lock, so take() cannot clear waiter_ during
  // a call.
  std::lock_guard lock(waiter_mutex_);
  if (waiter_) waiter_();
}

Result<ProbeInfo, std::string> ProbePrefetch::take(std::stop_token stop, const ProgressNote& progressed) {
  {
    std::lock_guard lock(waiter_mutex_);
    // take() may be called once only: get() leaves result_ invalid.
    waiter_ = progressed;
  }
  // If `stop` has already fired, the callback runs at once; it is unregistered when on_stop leaves
  // scope.
  std::stop_callback on_stop(stop, [this] { own_stop_.request_stop(); });
  auto result = result_.get();
  std::lock_guard lock(waiter_mutex_);
  waiter_ = nullptr;
  return result;
}

}  // namespace veloxa::engine
