#include "engine/time_limit.h"

#include <algorithm>

#include "core/number_text.h"
#include "platform/system_info.h"
#include "platform/thread_start.h"

namespace veloxa::engine {

StallWatch::StallWatch(std::chrono::steady_clock::duration limit, std::string_view thread_name,
                       ActivityCount activity)
    : limit_(limit),
      activity_(std::move(activity)),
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

std::chrono::seconds limit_or_test_setting(std::chrono::seconds limit, const char* variable) {
  const auto text = platform::environment_variable(variable);
  const auto seconds = text ? parse_decimal(*text) : std::nullopt;
  if (seconds && *seconds >= 1.0 && *seconds <= static_cast<double>(limit.count()))
    return std::chrono::seconds(static_cast<std::int64_t>(*seconds));
  return limit;
}

void StallWatch::note_progress() {
  std::lock_guard lock(mutex_);
  last_progress_ = std::chrono::steady_clock::now();
}

void StallWatch::watch() {
  // The activity count is read this often, and at least four times within the limit.
  const auto poll = std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(1), limit_ / 4);
  std::optional<std::uint64_t> last_count;  // the first count read is where activity starts
  std::unique_lock lock(mutex_);
  while (!ended_) {
    if (activity_) {
      lock.unlock();
      const std::optional<std::uint64_t> count = activity_();
      lock.lock();
      if (count && last_count && *count != *last_count) last_progress_ = std::chrono::steady_clock::now();
      if (count) last_count = count;
    }
    // Progress only moves the deadline later, so the wait is simply renewed until the
    // span since the latest progress has passed.
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = last_progress_ + limit_;
    if (now >= deadline) {
      expiry_.request_stop();
      return;
    }
    changed_.wait_until(lock, activity_ ? std::min(deadline, now + poll) : deadline, [&] { return ended_; });
  }
}

}  // namespace veloxa::engine
