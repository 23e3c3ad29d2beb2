/*
 * Checks the platform file helpers against real files in a scratch folder. The cases cover copying
 * over an existing file or link, making a file for writing inside an opened folder, and reading
 * and writing relative to an empty base folder. Each test builds its own ScratchFolder and plants
 * files, links or folders at the target name. It then checks the result with std::filesystem and
 * with the SystemError values returned on failure.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>

#include "platform/file_system.h"
#include "scratch_folder.h"

namespace veloxa::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::ScratchFolder;
using test_support::write_text;

// Lists the bare names in one folder, without recursing, so a test can assert that a failed
// operation left no stray entry behind.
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
  // The link points at a file whose text must survive, so any write through the link would show up
  // as "elsewhere" changing.
  fs::create_symlink(root / "elsewhere", root / "link");

  ASSERT_TRUE(copy_file_replacing(root / "source", root / "copy"));
  EXPECT_EQ(read_text(root / "copy"), "new");
  ASSERT_TRUE(copy_file_replacing(root / "source", root / "link"));
  EXPECT_FALSE(fs::is_symlink(root / "link"));
  EXPECT_EQ(read_text(root / "link"), "new");
  EXPECT_EQ(read_text(root / "elsewhere"), "keep") << "a link in the copy's place is never written through";

  fs::create_directory(root / "folder");
  // Reading a folder as a file fails. The expected error records the read step, the source path
  // and EISDIR, and the listing below shows that no "from-folder" entry was left.
  const auto failed = copy_file_replacing(root / "folder", root / "from-folder");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (SystemError{.operation = "read", .path = root / "folder", .error_number = EISDIR}));
  EXPECT_EQ(names_in(root.path()), (std::set<std::string>{"copy", "elsewhere", "folder", "link", "source"}));
}

// A file made for writing replaces whatever stood at its name without following a link
// there; a folder at that name is refused and left as it is.
TEST(FileSystemTest, a_made_file_replaces_what_stood_at_its_name_and_a_folder_there_is_refused) {
  const ScratchFolder root;
  // The folder is opened with FolderLink::Refuse, and create_file_replacing is then given names
  // relative to it rather than full paths.
  const auto folder = OpenFolder::create(root / "out", FolderLink::Refuse);
  ASSERT_TRUE(folder);
  const fs::path at = root / "out" / "x.partial";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"an earlier file", [&] { write_text(at, "old"); }},
      {"a link to nothing", [&] { fs::create_symlink(root / "none", at); }},
  };
  for (const auto& c : cases) {
    c.plant();
    const auto file = folder->create_file_replacing(at.filename());
    ASSERT_TRUE(file) << c.name;
    ASSERT_EQ(::write(file->descriptor(), "new", 3), 3) << c.name;
    // symlink_status does not follow links, so this passes only if the planted link itself was
    // replaced by a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at))) << c.name;
    EXPECT_EQ(read_text(at), "new") << c.name;
    // Cleared so the next case plants its entry on a free name.
    fs::remove(at);
  }
  EXPECT_FALSE(fs::exists(root / "none")) << "a file was made through the link";

  // write_text here makes "taken" a folder holding a file. The refusal must come from unlinkat
  // with EISDIR and leave the inner file untouched.
  write_text(root / "out" / "taken" / "inside", "kept");
  const auto refused = folder->create_file_replacing("taken");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (SystemError{.operation = "unlinkat", .path = root / "out" / "taken", .error_number = EISDIR}));
  EXPECT_EQ(read_text(root / "out" / "taken" / "inside"), "kept");
}

// Without a home folder the data folder is empty, and the settings live in the current
// folder, as every relative path does.
TEST(FileSystemTest, an_empty_base_folder_is_the_current_folder) {
  const ScratchFolder scratch;
  const fs::path before = fs::current_path();
  // The working folder is switched only around the two calls and restored before any assertion, so
  // a failing ASSERT cannot leave the process inside the scratch folder.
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
