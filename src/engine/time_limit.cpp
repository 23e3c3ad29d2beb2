#include "engine/time_limit.h"

#include "platform/thread_start.h"

namespace veloxa::engine {

StallWatch::StallWatch(std::chrono::steady_clock::duration limit, std::string_view thread_name)
    : limit_(limit),
      last_progress_(std::chrono::steady_clock::now()),
      timer_(platform::start_thread(thread_name, [this] { watch(); })) {}

StallWatch::~StallWatch() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  timer_.join();
}

void StallWatch::note_progress() {
  std::lock_guard lock(mutex_);
  last_progress_ = std::chrono::steady_clock::now();
}

void StallWatch::watch() {
  std::unique_lock lock(mutex_);
  while (!ended_) {
    // Progress only moves the deadline later, so the wait is simply renewed until the
    // span since the latest progress has passed.
    const auto deadline = last_progress_ + limit_;
    if (std::chrono::steady_clock::now() >= deadline) {
      expiry_.request_stop();
      return;
    }
    changed_.wait_until(lock, deadline, [&] { return ended_; });
  }
}

}  // namespace veloxa::engine
