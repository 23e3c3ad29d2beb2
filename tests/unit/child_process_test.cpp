// Child processes: a tool that is ended takes the children it started along.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/process.h"
#include "scratch_folder.h"
#include "tool_children.h"

namespace veloxa::platform {
namespace {

using namespace test_support;

SpawnOptions shell(const std::string& script) { return {.program = "/bin/sh", .args = {"-c", script}}; }

// The tool (a shell) starts a sleeping child that holds the tool's output pipes, as a
// wrapper script's program does; every way of ending the tool ends the child too, and
// the call that ran the tool returns at once instead of when the child's pipes close.
TEST(ChildProcess, ending_a_tool_ends_the_children_it_started) {
  struct Case {
    const char* name;
    // Runs the tool, which writes its pids to the file, and ends it.
    std::function<void(const SpawnOptions& tool, const fs::path& pid_file)> run_and_end;
  };
  const Case cases[] = {
      {"stopped",
       [](const SpawnOptions& tool, const fs::path& pid_file) {
         std::stop_source stop;
         std::thread stopper([&] {
           (void)recorded_pids(pid_file, 2);
           stop.request_stop();
         });
         const auto run = run_and_capture(tool, std::nullopt, stop.get_token());
         stopper.join();
         ASSERT_FALSE(run);
         EXPECT_EQ(run.error().error_number, ECANCELED);
       }},
      {"out of time",
       [](const SpawnOptions& tool, const fs::path&) {
         const auto run = run_and_capture(tool, std::chrono::milliseconds(2000));
         ASSERT_FALSE(run);
         EXPECT_EQ(run.error().error_number, ETIMEDOUT);
       }},
      {"its handle dropped",
       [](SpawnOptions tool, const fs::path& pid_file) {
         tool.capture_stdout = true;
         auto child = ChildProcess::spawn(tool);
         ASSERT_TRUE(child);
         (void)recorded_pids(pid_file, 2);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    const fs::path pid_file = folder / "pids";
    const auto start = std::chrono::steady_clock::now();
    c.run_and_end(shell(sleep_in_a_child_recording_pids(pid_file, 30)), pid_file);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    const auto pids = recorded_pids(pid_file, 2);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(still_running(pids), std::vector<int>{});
  }
}

}  // namespace
}  // namespace veloxa::platform
