/*
 * Checks remove_partial_output on a real folder opened with links refused. A present file is
 * deleted, and a missing one ends the removal at its first attempt. A file that cannot be deleted
 * gets kRemoveAttempts tries, with kRemoveRetryDelay after each one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "engine/batch_conversion.h"
#include "scratch_folder.h"

namespace veloxa::engine {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;

class PartialOutputRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(source_) << "source";
    std::ofstream(output_) << "output";
  }

  const ScratchFolder root_;
  // The folder handle is opened once over the scratch root, and files are named relative to it.
  const platform::OpenFolder folder_ = platform::OpenFolder::create(root_.path(), platform::FolderLink::Refuse).value();
  const fs::path source_ = root_ / "clip.mp4";
  const fs::path output_ = root_ / "clip_60fps.mp4";
};

TEST_F(PartialOutputRemovalTest, partial_output_is_deleted_and_a_missing_one_ends_the_deletion) {
  remove_partial_output(folder_, output_.filename());
  EXPECT_FALSE(fs::exists(output_));
  remove_partial_output(folder_, output_.filename());  // nothing there: the first attempt ends it
  // The source next to the output must survive both calls.
  EXPECT_TRUE(fs::exists(source_));
}

TEST_F(PartialOutputRemovalTest, an_output_that_cannot_be_deleted_gets_five_attempts_with_a_pause_after_each) {
  const fs::path folder = root_ / "taken_60fps.mp4";  // unlink refuses a folder, even to root
  fs::create_directories(folder);
  const auto start = std::chrono::steady_clock::now();
  remove_partial_output(folder_, folder.filename());
  // The time spent is at least attempts times delay, since a pause follows every attempt, the last
  // included.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kRemoveAttempts * kRemoveRetryDelay);
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace veloxa::engine
