// Every call is answered exactly once, whatever its task throws; calls that wait for a
// permit wait without a thread of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/task_runner.h"

namespace veloxa::commands {
namespace {

// The cases cover a standard exception, whose message follows a fixed prefix, and a non-standard
// throw, which gets a fixed text. They also cover a throw after the reply, which must leave only
// "answered", and a task that does not throw.
TEST(TaskRunnerTest, a_task_that_throws_anything_is_answered_once_with_a_text_naming_the_failure) {
  struct Case {
    const char* name;
    bool answers_first;
    std::function<void()> fault;
    std::vector<Json> answers;
  };
  Case cases[] = {
      {"a standard exception", false, [] { throw std::runtime_error("disk on fire"); },
       {Json("command task failed: disk on fire")}},
      {"something else", false, [] { throw 42; },
       {Json("command task failed: an exception that is not a standard one")}},
      {"a throw after the answer", true, [] { throw std::logic_error("late"); }, {Json("answered")}},
      {"no throw", true, [] {}, {Json("answered")}},
  };
  std::mutex mutex;
  std::vector<std::vector<Json>> answers(std::size(cases));
  TaskRunner tasks;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // answer_once ignores every call after the first. In the late-throw case, the failure
    // handler's reply is dropped.
    const ReplyFn reply = answer_once([&, i](CommandReply r) {
      std::lock_guard lock(mutex);
      answers[i].push_back(r.value);
    });
    const Case& c = cases[i];
    // c and the answers vector are captured by reference, so they must outlive every task;
    // wait_idle below ensures that.
    tasks.spawn(
        [&c, reply] {
          if (c.answers_first) reply({.ok = true, .value = "answered"});
          c.fault();
        },
        [reply](const std::string& failure) { reply({.ok = false, .value = failure}); });
  }
  tasks.wait_idle();
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(answers[i], cases[i].answers) << cases[i].name;
}

// The threads of this process, as the system counts them.
int thread_count() {
  // Reads the Linux per-process status file; returns -1 if no Threads line is found.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  return -1;
}

// The test takes the permit first, so all 1000 calls have to queue behind that hold.
TEST(TaskRunnerTest, calls_waiting_for_a_permit_hold_no_thread_and_run_one_at_a_time_in_order) {
  constexpr int kCalls = 1000;
  engine::FifoPermit permit;
  TaskRunner tasks;
  std::promise<engine::FifoPermit::Hold> taken;
  permit.when_granted([&](engine::FifoPermit::Hold hold) { taken.set_value(std::move(hold)); });
  engine::FifoPermit::Hold first = taken.get_future().get();

  const int threads_before = thread_count();
  std::mutex mutex;
  std::vector<int> ran;
  for (int call = 0; call < kCalls; ++call) {
    tasks.spawn_holding(
        permit,
        [&, call](engine::FifoPermit::Hold) {
          std::lock_guard lock(mutex);
          ran.push_back(call);
        },
        [](const std::string&) {});
  }
  // Up to two extra threads are allowed. A thread for each waiting call would add about a
  // thousand.
  EXPECT_LE(thread_count(), threads_before + 2);
  // The queued calls count as running.
  EXPECT_FALSE(tasks.wait_idle_for(std::chrono::milliseconds(50)));

  // Releasing the first hold lets the queued calls take the permit one at a time, in the order
  // queued, giving 0 to 999.
  first.release();
  tasks.wait_idle();
  std::vector<int> in_order(kCalls);
  std::iota(in_order.begin(), in_order.end(), 0);
  EXPECT_EQ(ran, in_order);
}

}  // namespace
}  // namespace veloxa::commands
