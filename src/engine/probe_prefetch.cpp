#include "engine/probe_prefetch.h"

#include <future>
#include <optional>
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

namespace {

// ffmpeg's scan of the source; nothing when it fails or cannot start its threads: the
// file's own job then scans, and reports what fails.
std::optional<MediaScan> scan_or_nothing(const std::filesystem::path& ffmpeg, const std::filesystem::path& input,
                                         const std::vector<int>& discarded_videos, std::stop_token stop) {
  try {
    auto scan = scan_media(ffmpeg, input, discarded_videos, true, std::move(stop), [] {});
    if (scan) return std::move(scan).value();
  } catch (const std::system_error&) {
  }
  return std::nullopt;
}

// ffprobe and, beside it, ffmpeg's scan of the source as ffmpeg picks its streams: each
// tool's start-up takes a good part of a short file's time. The scan stands when no video
// stream is to be left out; otherwise it is made again without them.
Result<ProbeInfo, std::string> probe_and_measure(const std::filesystem::path& ffprobe,
                                                 const std::filesystem::path& ffmpeg,
                                                 const std::filesystem::path& input, bool measure_sound,
                                                 const std::stop_token& stop) {
  std::future<std::optional<MediaScan>> beside;
  if (measure_sound) {
    try {
      beside = std::async(std::launch::async, [&] { return scan_or_nothing(ffmpeg, input, {}, stop); });
    } catch (const std::system_error&) {
    }
  }
  auto probed = probe_with_ffprobe(ffprobe, input, stop);
  std::optional<MediaScan> scan = beside.valid() ? beside.get() : std::nullopt;
  if (!probed || !measure_sound || !probed->has_audio) return probed;
  if (!scan || !probed->other_videos.empty()) scan = scan_or_nothing(ffmpeg, input, probed->other_videos, stop);
  probed->scan = std::move(scan);
  return probed;
}

}  // namespace

ProbePrefetch::ProbePrefetch(std::filesystem::path ffprobe_path, std::filesystem::path ffmpeg_path,
                             std::filesystem::path input, bool measure_sound, std::stop_token cancel)
    : input_(std::move(input)) {
  platform::fail_thread_start_if_asked("probe-prefetch");
  result_ = std::async(std::launch::async, [ffprobe = std::move(ffprobe_path), ffmpeg = std::move(ffmpeg_path),
                                            in = input_, measure_sound, cancel, own = own_stop_.get_token()] {
    const EitherStop either(cancel, own);
    return probe_and_measure(ffprobe, ffmpeg, in, measure_sound, either.token());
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
