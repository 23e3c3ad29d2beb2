#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "platform/file_system.h"
#include "scratch_folder.h"

namespace veloxa::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::ScratchFolder;
using test_support::write_text;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(FileSystemTest, a_copy_replaces_a_file_or_link_of_its_name_and_a_failed_one_leaves_nothing) {
  const ScratchFolder root;
  write_text(root / "source", "new");
  write_text(root / "copy", "old");
  write_text(root / "elsewhere", "keep");
  fs::create_symlink(root / "elsewhere", root / "link");

  ASSERT_TRUE(copy_file_replacing(root / "source", root / "copy"));
  EXPECT_EQ(read_text(root / "copy"), "new");
  ASSERT_TRUE(copy_file_replacing(root / "source", root / "link"));
  EXPECT_FALSE(fs::is_symlink(root / "link"));
  EXPECT_EQ(read_text(root / "link"), "new");
  EXPECT_EQ(read_text(root / "elsewhere"), "keep") << "a link in the copy's place is never written through";

  fs::create_directory(root / "folder");
  const auto failed = copy_file_replacing(root / "folder", root / "from-folder");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (SystemError{.operation = "read", .path = root / "folder", .error_number = EISDIR}));
  EXPECT_EQ(names_in(root.path()), (std::set<std::string>{"copy", "elsewhere", "folder", "link", "source"}));
}

// Without a home folder the data folder is empty, and the settings live in the current
// folder, as every relative path does.
TEST(FileSystemTest, an_empty_base_folder_is_the_current_folder) {
  const ScratchFolder scratch;
  const fs::path before = fs::current_path();
  fs::current_path(scratch.path());
  const auto written = replace_file_below("", "settings.json", "{}");
  const auto read = read_file_below("", "settings.json");
  fs::current_path(before);
  ASSERT_TRUE(written.ok()) << written.error().operation;
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "{}");
  EXPECT_EQ(read_text(scratch / "settings.json"), "{}");
}

}  // namespace
}  // namespace veloxa::platform
