#include "commands/task_runner.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace veloxa::commands {

void TaskRunner::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  std::thread([this, task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      // A fault ends this call only; the host and the other calls go on.
      std::fprintf(stderr, "command task failed: %s\n", e.what());
    }
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

void TaskRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace veloxa::commands
