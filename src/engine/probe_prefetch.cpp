#include "engine/probe_prefetch.h"

#include <system_error>

#include "engine/conversion_controller.h"
#include "platform/thread_start.h"

namespace veloxa::engine {

std::unique_ptr<ProbePrefetch> ProbePrefetch::start(std::filesystem::path ffprobe_path,
                                                    std::filesystem::path ffmpeg_path, std::filesystem::path input,
                                                    bool measure_sound, std::stop_token cancel) {
  try {
    return std::unique_ptr<ProbePrefetch>(new ProbePrefetch(std::move(ffprobe_path), std::move(ffmpeg_path),
                                                            std::move(input), measure_sound, std::move(cancel)));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

ProbePrefetch::ProbePrefetch(std::filesystem::path ffprobe_path, std::filesystem::path ffmpeg_path,
                             std::filesystem::path input, bool measure_sound, std::stop_token cancel)
    : input_(std::move(input)) {
  platform::fail_thread_start_if_asked("probe-prefetch");
  result_ = std::async(std::launch::async, [ffprobe = std::move(ffprobe_path), ffmpeg = std::move(ffmpeg_path),
                                            in = input_, measure_sound, cancel, own = own_stop_.get_token()] {
    const EitherStop either(cancel, own);
    auto probed = probe_with_ffprobe(ffprobe, in, either.token());
    if (probed && measure_sound && probed->has_audio) {
      // A scan that fails here, or cannot start its threads, is made again, and reported,
      // by the file's own job.
      try {
        auto scan = scan_media(ffmpeg, in, probed->other_videos, true, either.token(), [] {});
        if (scan) probed->scan = std::move(scan).value();
      } catch (const std::system_error&) {
      }
    }
    return probed;
  });
}

ProbePrefetch::~ProbePrefetch() {
  own_stop_.request_stop();
  if (result_.valid()) result_.wait();
}

Result<ProbeInfo, std::string> ProbePrefetch::take(std::stop_token stop) {
  std::stop_callback on_stop(stop, [this] { own_stop_.request_stop(); });
  return result_.get();
}

}  // namespace veloxa::engine
