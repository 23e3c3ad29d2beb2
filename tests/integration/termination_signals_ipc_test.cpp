// SIGTERM and SIGINT end veloxa-ipc with 128 + the signal while its standard input stays
// open, also with many calls queued; a second signal ends a slow shutdown at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <thread>
#include <vector>

#include "ipc_session.h"
#include "platform/file_system.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// Waits until the process has taken a signal sent to it: it is no longer pending (at most
// `limit`); true when it is not. A process that has ended has none pending.
bool wait_until_taken(int pid, int signal, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // "ShdPnd:\t<hex mask>": the signals pending for the whole process, signal n at bit n - 1.
    const std::string status = read_text(fs::path("/proc") / std::to_string(pid) / "status");
    const auto at = status.find("ShdPnd:");
    if (at == std::string::npos) return true;
    const unsigned long long pending = std::stoull(status.substr(at + 7), nullptr, 16);
    if ((pending >> (signal - 1) & 1) == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

TEST(TerminationSignalsIpcTest, a_signal_ends_the_host_while_its_input_stays_open) {
  ScratchFolder folder;
  for (const int signal : {SIGTERM, SIGINT}) {
    for (const int queued_scans : {0, 2000}) {
      SCOPED_TRACE(testing::Message() << "signal " << signal << ", " << queued_scans << " scans queued");
      IpcSession ipc;
      ASSERT_TRUE(ipc.call("cancel_conversion").ok);  // the host is reading its input
      for (int i = 0; i < queued_scans; ++i) ipc.send("get_video_files", {{"folderPath", folder.path().string()}});
      ASSERT_EQ(::kill(ipc.host_pid(), signal), 0);
      EXPECT_EQ(ipc.wait_for_exit(30s), 128 + signal);
    }
  }
}

TEST(TerminationSignalsIpcTest, a_call_that_outlasts_the_shutdown_ends_with_the_limit_or_a_second_signal) {
  const struct {
    const char* name;
    std::vector<int> signals;
    int exit_code;
  } cases[] = {
      {"one signal", {SIGTERM}, 128 + SIGTERM},
      {"a second signal", {SIGTERM, SIGINT}, 128 + SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    // A licence text that never finishes reading (a named pipe whose writer, the test,
    // sends nothing): its copy is file work that nothing at the shutdown stops.
    const fs::path licence = folder / "resources" / "licenses" / "LICENSE.txt";
    fs::create_directories(licence.parent_path());
    ASSERT_EQ(::mkfifo(licence.c_str(), 0600), 0);
    const platform::Descriptor writer(::open(licence.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(writer);
    fs::create_directories(folder / "tmp");
    IpcSession ipc({"VELOXA_RESOURCE_DIR=" + (folder / "resources").string(), "TMPDIR=" + (folder / "tmp").string()});
    ipc.send("open_bundled_license", {{"license", "VeloxaLicense"}});
    // The copy has begun once its temporary file stands in the folder.
    for (int i = 0; i < 500 && fs::is_empty(folder / "tmp"); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(fs::is_empty(folder / "tmp"));
    for (const int signal : c.signals) {
      // Each signal comes while the host still waits for the copy, once it has taken the
      // signal before: two pending at once would be taken in the order of their numbers.
      EXPECT_EQ(ipc.wait_for_exit(0ms), std::nullopt);
      ASSERT_EQ(::kill(ipc.host_pid(), signal), 0);
      ASSERT_TRUE(wait_until_taken(ipc.host_pid(), signal));
    }
    EXPECT_EQ(ipc.wait_for_exit(20s), c.exit_code);
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
