#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

namespace veloxa::engine {

// A count that grows while the watched work is busy (the bytes a tool has read, say);
// nothing when it cannot be told.
using ActivityCount = std::function<std::optional<std::uint64_t>()>;

// Watches work that reports its progress: when none comes for the limit's span, the
// stop token is stopped (the work then kills what it runs and returns). Work that keeps
// progressing is never stopped, however long it runs. The timer thread ends and is
// joined when the watch is destroyed, also when the work throws.
class StallWatch {
 public:
  // The timer runs on a thread of the name given (see platform::start_thread). With an
  // activity count, the watch also reads it every second or so, and each change of it
  // counts as progress.
  explicit StallWatch(std::chrono::steady_clock::duration limit, std::string_view thread_name = "stall-watch",
                      ActivityCount activity = {});
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;
  ~StallWatch();

  [[nodiscard]] std::stop_token token() const { return expiry_.get_token(); }
  // Starts the span anew.
  void note_progress();
  // Whether the span ran out (before the watch was told that the work has ended).
  [[nodiscard]] bool stalled() const { return expiry_.stop_requested(); }

 private:
  void watch();

  const std::chrono::steady_clock::duration limit_;
  const ActivityCount activity_;
  std::stop_source expiry_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point last_progress_;
  bool ended_ = false;
  std::thread timer_;  // last: it starts once everything it reads is set
};

// `limit`, unless the environment variable, which only tests set, names a shorter one in
// whole seconds (at least 1).
std::chrono::seconds limit_or_test_setting(std::chrono::seconds limit, const char* variable);

// What the work calls whenever it has made progress.
using ProgressNote = std::function<void()>;

// Runs work under a StallWatch of `limit`; `stalled` tells whether the watch stopped it.
// An exception of the work passes through, after the timer thread has been joined.
template <class R>
R run_with_stall_limit(std::chrono::steady_clock::duration limit,
                       const std::function<R(std::stop_token, const ProgressNote&)>& work, bool& stalled) {
  StallWatch watch(limit);
  R result = work(watch.token(), [&watch] { watch.note_progress(); });
  stalled = watch.stalled();
  return result;
}

}  // namespace veloxa::engine
