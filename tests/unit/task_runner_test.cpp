// Every call is answered exactly once, whatever its task throws.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/task_runner.h"

namespace veloxa::commands {
namespace {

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
    const ReplyFn reply = answer_once([&, i](CommandReply r) {
      std::lock_guard lock(mutex);
      answers[i].push_back(r.value);
    });
    const Case& c = cases[i];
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

}  // namespace
}  // namespace veloxa::commands
