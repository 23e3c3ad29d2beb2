// The engine logs to "log" in the current folder until a host names the log's place; the
// unit tests that reach a log writer write into a scratch folder instead, so that a run
// leaves nothing behind in the folder it was started from.
#include <gtest/gtest.h>

#include <memory>

#include "engine/log_path.h"
#include "scratch_folder.h"

namespace veloxa {
namespace {

class ScratchLogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<test_support::ScratchFolder>("veloxa-unit-log");
    engine::set_log_file_path(folder_->path() / engine::kLogFileName);
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<test_support::ScratchFolder> folder_;
};

[[maybe_unused]] const auto* const kScratchLog = ::testing::AddGlobalTestEnvironment(new ScratchLogEnvironment);

}  // namespace
}  // namespace veloxa
