// A failing platform call reports which call failed, on what, and the system's error number.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "platform/file_system.h"
#include "platform/process.h"
#include "scratch_folder.h"

namespace veloxa::platform {
namespace {

using test_support::ScratchFolder;

// Each case makes one platform call fail and compares the reported operation, path and error
// number. The path is the one the failing system call saw. Renaming "missing" reports
// root/missing, and reading "file/b" reports root/file, the part that is not a folder. A 50 ms
// limit on a ten-second sleep gives ETIMEDOUT.
TEST(SystemErrorTest, platform_failures_name_the_call_what_it_concerned_and_the_error_number) {
  const ScratchFolder root;
  test_support::write_text(root / "file", "x");
  test_support::write_executable(root / "sleeper", "#!/bin/sh\nexec sleep 10\n");
  const std::filesystem::path missing = root / "missing";
  const struct {
    const char* what;
    SystemError error;
    SystemError expected;
  } cases[] = {
      {"listing a missing folder", FolderListing::open(missing).error(), {"opendir", missing, ENOENT}},
      {"listing a file", FolderListing::open(root / "file").error(), {"opendir", root / "file", ENOTDIR}},
      {"resolving a missing path", canonical_path(missing).error(), {"realpath", missing, ENOENT}},
      {"renaming a missing file",
       OpenFolder::create(root.path(), FolderLink::Follow).value().rename("missing", "new").error(),
       {"renameat", missing, ENOENT}},
      {"reading through a file", read_file_below(root.path(), "file/b").error(), {"openat", root / "file", ENOTDIR}},
      {"starting a missing program", ChildProcess::spawn({.program = missing}).error(), {"execve", missing, ENOENT}},
      {"running past the time limit",
       run_and_capture({.program = root / "sleeper"}, std::chrono::milliseconds(50)).error(),
       {"run_and_capture", root / "sleeper", ETIMEDOUT}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.operation, c.expected.operation) << c.what;
    EXPECT_EQ(c.error.path, c.expected.path) << c.what;
    // The system's text for the error number is added to the failure message to make a mismatch
    // readable.
    EXPECT_EQ(c.error.error_number, c.expected.error_number) << c.what << ": " << os_error_text(c.error);
  }
  // is() compares the error number with a portable std::errc condition.
  EXPECT_TRUE(FolderListing::open(missing).error().is(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace veloxa::platform
