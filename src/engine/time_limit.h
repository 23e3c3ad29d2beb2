#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace veloxa::engine {

// Runs work with a deadline: when the limit passes first, the stop token handed to the
// work is stopped (the work then kills what it runs and returns). `timed_out` tells
// whether that happened before the work had finished.
template <class R>
R run_with_time_limit(std::chrono::steady_clock::duration limit, const std::function<R(std::stop_token)>& work,
                      bool& timed_out) {
  std::stop_source expiry;
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  std::thread timer([&] {
    std::unique_lock lock(mutex);
    if (!finished_cv.wait_for(lock, limit, [&] { return finished; })) expiry.request_stop();
  });
  R result = work(expiry.get_token());
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  finished_cv.notify_all();
  timer.join();
  timed_out = expiry.stop_requested();
  return result;
}

}  // namespace veloxa::engine
