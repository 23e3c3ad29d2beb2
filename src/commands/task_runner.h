#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace veloxa::commands {

// Runs each command call on a thread of its own and lets a host wait until every
// started call has answered.
class TaskRunner {
 public:
  void spawn(std::function<void()> task);
  void wait_idle();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace veloxa::commands
