#include "commands/task_runner.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "platform/thread_start.h"

namespace veloxa::commands {
namespace {

// Runs the task; the text of what it threw, if it threw.
std::optional<std::string> run_catching(const std::function<void()>& task) {
  try {
    task();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string("command task failed: ") + e.what();
  } catch (...) {
    return std::string("command task failed: an exception that is not a standard one");
  }
}

// The caller's report of a failure must not end the thread or the host either.
void report(const TaskRunner::FailureFn& failed, const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  try {
    failed(text);
  } catch (...) {
    std::fprintf(stderr, "the failure of a command task could not be answered\n");
  }
}

}  // namespace

void TaskRunner::spawn(std::function<void()> task, FailureFn failed) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  start_thread(std::move(task), failed);
}

void TaskRunner::spawn_holding(engine::FifoPermit& permit, HoldingTask task, FailureFn failed) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  permit.when_granted([this, task = std::move(task), failed = std::move(failed)](engine::FifoPermit::Hold hold) {
    // std::function wants a copyable task; the hold goes to the thread through a shared one.
    auto held = std::make_shared<engine::FifoPermit::Hold>(std::move(hold));
    start_thread([task, held] { task(std::move(*held)); }, failed);
  });
}

void TaskRunner::start_thread(std::function<void()> task, const FailureFn& failed) {
  try {
    platform::start_thread("command-task", [this, task = std::move(task), failed] {
      // A fault ends this call only, with its answer; the host and the other calls go on.
      if (auto failure = run_catching(task)) report(failed, *failure);
      finished();
    }).detach();
  } catch (const std::exception& e) {
    // No thread (the system's thread or memory limit): the call is answered at once.
    report(failed, std::string("cannot start a thread for the call: ") + e.what());
    finished();
  }
}

void TaskRunner::finished() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void TaskRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

bool TaskRunner::wait_idle_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [&] { return running_ == 0; });
}

}  // namespace veloxa::commands
