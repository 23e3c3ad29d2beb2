#include "engine/probe_prefetch.h"

#include <system_error>

#include "engine/conversion_controller.h"
#include "platform/thread_start.h"

namespace veloxa::engine {

std::unique_ptr<ProbePrefetch> ProbePrefetch::start(std::filesystem::path ffprobe_path, std::filesystem::path input,
                                                    std::stop_token cancel) {
  try {
    return std::unique_ptr<ProbePrefetch>(new ProbePrefetch(std::move(ffprobe_path), std::move(input), std::move(cancel)));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

ProbePrefetch::ProbePrefetch(std::filesystem::path ffprobe_path, std::filesystem::path input, std::stop_token cancel)
    : input_(std::move(input)) {
  platform::fail_thread_start_if_asked("probe-prefetch");
  result_ = std::async(std::launch::async, [path = std::move(ffprobe_path), in = input_, cancel,
                                            own = own_stop_.get_token()] {
    const EitherStop either(cancel, own);
    return probe_with_ffprobe(path, in, either.token());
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
