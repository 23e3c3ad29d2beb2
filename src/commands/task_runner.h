#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "engine/fifo_permit.h"

namespace veloxa::commands {

// Runs each command call on a thread of its own and lets a host wait until every
// started call has ended.
class TaskRunner {
 public:
  using FailureFn = std::function<void(const std::string&)>;
  using HoldingTask = std::function<void(engine::FifoPermit::Hold)>;

  // Starts the task on a thread of its own. When the task throws, whatever it throws,
  // or when no thread can be started for it, `failed` is called once with a text that
  // names the failure: on the task's thread, or on the thread that tried to start it.
  void spawn(std::function<void()> task, FailureFn failed);

  // The same for a task that needs the permit: it queues for the permit without a thread
  // and gets its thread once the permit is its own, which it is handed. It counts as
  // running from now on.
  void spawn_holding(engine::FifoPermit& permit, HoldingTask task, FailureFn failed);

  void wait_idle();
  // Waits at most `limit`; true when every started call has ended.
  bool wait_idle_for(std::chrono::milliseconds limit);

 private:
  void start_thread(std::function<void()> task, const FailureFn& failed);
  void finished();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace veloxa::commands
