#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace veloxa::commands {

// Runs each command call on a thread of its own and lets a host wait until every
// started call has ended.
class TaskRunner {
 public:
  using FailureFn = std::function<void(const std::string&)>;

  // Starts the task on a thread of its own. When the task throws, whatever it throws,
  // or when no thread can be started for it, `failed` is called once with a text that
  // names the failure: on the task's thread, or on the caller's when none started.
  void spawn(std::function<void()> task, FailureFn failed);
  void wait_idle();

 private:
  void finished();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace veloxa::commands
