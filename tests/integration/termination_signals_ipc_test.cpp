// SIGTERM and SIGINT end veloxa-ipc with 128 + the signal while its standard input stays
// open, also with many calls queued; a second signal ends a slow shutdown at once.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "ipc_session.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

TEST(TerminationSignalsIpcTest, a_signal_ends_the_host_while_its_input_stays_open) {
  ScratchFolder folder;
  for (const int signal : {SIGTERM, SIGINT}) {
    for (const int queued_scans : {0, 2000}) {
      SCOPED_TRACE(testing::Message() << "signal " << signal << ", " << queued_scans << " scans queued");
      IpcSession ipc;
      ASSERT_TRUE(ipc.call("cancel_conversion").ok);  // the host is reading its input
      for (int i = 0; i < queued_scans; ++i) ipc.send("get_video_files", {{"folderPath", folder.path().string()}});
      ASSERT_EQ(::kill(ipc.host_pid(), signal), 0);
      EXPECT_EQ(ipc.wait_for_exit(10s), 128 + signal);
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
    // Stands in for ffmpeg: an encoder listing that hangs, which the GPU detection waits
    // for longer than the shutdown does (nothing at the shutdown stops it).
    write_executable(folder / "resources" / "binaries" / "ffmpeg",
                     "#!/bin/sh\necho started > '" + (folder / "started").string() + "'\nexec sleep 60\n");
    IpcSession ipc({"VELOXA_RESOURCE_DIR=" + (folder / "resources").string()});
    ipc.send("get_gpu_info");
    ASSERT_TRUE(wait_for_file(folder / "started"));
    for (const int signal : c.signals) {
      // Each signal comes while the host still waits for the render.
      EXPECT_EQ(ipc.wait_for_exit(300ms), std::nullopt);
      ASSERT_EQ(::kill(ipc.host_pid(), signal), 0);
    }
    EXPECT_EQ(ipc.wait_for_exit(20s), c.exit_code);
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
