#pragma once

// A test suite whose clips are made once, before its first test, and kept until its last;
// each test has a fresh scratch folder of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scratch_folder.h"

namespace veloxa::test_support {

// `Suite` provides `static void make_clips(const ScratchFolder& clips)`.
template <class Suite>
class ClipSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clips_ = std::make_unique<ScratchFolder>("veloxa-clips");
    Suite::make_clips(*clips_);
  }
  static void TearDownTestSuite() { clips_.reset(); }

  // A copy, in this test's folder, of a clip or a folder of clips of the suite.
  fs::path copy_of(const std::string& name) {
    fs::copy(*clips_ / name, work_ / name, fs::copy_options::recursive);
    return work_ / name;
  }

  static inline std::unique_ptr<ScratchFolder> clips_;
  ScratchFolder work_;
};

}  // namespace veloxa::test_support
