// The dialog plugin: the requests it reads, and the folder in which its file and folder
// pickers open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "shell/dialog_plugin.h"

namespace veloxa::shell {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;

// Builds a scratch tree with a "my videos" folder holding one file and an empty "home" folder, so
// the start-folder cases meet real folders and a real file.
class DialogStartFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(videos_);
    fs::create_directories(home_);
    // A real file is needed so the "a file, not a folder" case is refused for being a file, not
    // for being missing.
    std::ofstream(videos_ / "clip.mp4") << "x";
  }

  // Builds a folder-picker request whose only start hint is the given path.
  static FileDialogRequest folder_picker(std::optional<fs::path> start) {
    return {.directory = true, .default_path = std::move(start)};
  }

  // Declared before videos_ and home_ because members are initialised in declaration order and
  // both paths are built from root_.
  const ScratchFolder root_;
  const fs::path videos_ = root_ / "my videos";
  const fs::path home_ = root_ / "home";
};

// The home folder is the fallback whenever the field is empty, names a missing path, or names a
// file.
TEST_F(DialogStartFolderTest, a_folder_picker_opens_in_the_fields_folder_else_in_home) {
  const struct {
    const char* what;
    std::optional<fs::path> field;
    fs::path opens_in;
  } cases[] = {
      {"the field's folder", videos_, videos_},
      {"no folder in the field", std::nullopt, home_},
      {"a folder that is gone", videos_ / "removed", home_},
      {"a file, not a folder", videos_ / "clip.mp4", home_},
  };
  for (const auto& c : cases) EXPECT_EQ(dialog_start_folder(folder_picker(c.field), home_), c.opens_in) << c.what;
}

// A file dialog opens in the parent folder of the named file, even when that file does not exist
// yet, and falls back to home only when the parent folder is gone.
TEST_F(DialogStartFolderTest, a_file_dialog_opens_beside_the_named_file) {
  EXPECT_EQ(dialog_start_folder({.save = true, .default_path = videos_ / "new name.mp4"}, home_), videos_);
  EXPECT_EQ(dialog_start_folder({.default_path = videos_ / "clip.mp4"}, home_), videos_);
  EXPECT_EQ(dialog_start_folder({.save = true, .default_path = root_ / "gone" / "a.mp4"}, home_), home_);
}

// OkCancelCustom takes its labels as given, title stays unset and kind defaults to "info".
TEST(DialogRequests, MessageButtonsAndFolderPickerOptionsAreRead) {
  auto custom = read_message_request({{"message", "Close?"}, {"buttons", {{"OkCancelCustom", {"Yes", "No"}}}}});
  ASSERT_TRUE(custom.ok());
  EXPECT_EQ(custom.value().buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_FALSE(custom.value().title.has_value());
  EXPECT_EQ(custom.value().kind, "info");

  // Without buttons the dialog shows a single "Ok"; the named set YesNo expands to its two labels.
  EXPECT_EQ(read_message_request({{"message", "m"}}).value().buttons, std::vector<std::string>{"Ok"});
  EXPECT_EQ(read_message_request({{"message", "m"}, {"buttons", "YesNo"}}).value().buttons,
            (std::vector<std::string>{"Yes", "No"}));
  // A custom set with one label is refused, and so is a request with no message.
  EXPECT_FALSE(read_message_request({{"message", "m"}, {"buttons", {{"OkCancelCustom", {"Yes"}}}}}).ok());
  EXPECT_FALSE(read_message_request({{"buttons", "Ok"}}).ok());

  auto folder = read_file_request({{"options", {{"directory", true}, {"multiple", false}}}}, false);
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(folder.value().directory);
  EXPECT_FALSE(folder.value().multiple);
  EXPECT_FALSE(folder.value().save);
}

}  // namespace
}  // namespace veloxa::shell
