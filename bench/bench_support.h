#pragma once

// Shared bits of the benchmarks: a clock and the printed ratio. The scratch folder, the
// veloxa-ipc harness and the clips come from the tests' support code (tests/support).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "clips.h"
#include "scratch_folder.h"

namespace veloxa::bench {

// A scratch folder holding `count` clips of one description: clip0.mp4, clip1.mp4, ...
class ClipFolder {
 public:
  ClipFolder(int count, const test_support::ClipSpec& spec) {
    for (int i = 0; i < count; ++i) test_support::make_clip(scratch_ / ("clip" + std::to_string(i) + ".mp4"), spec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return scratch_.path(); }

 private:
  test_support::ScratchFolder scratch_{"veloxa-bench"};
};

template <class F>
double seconds_of(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void print_ratio(const char* what, double measured, double baseline, double goal) {
  std::printf("%s: %.4f s vs baseline %.4f s\nratio: %.3f (goal <= %.2f)\n", what, measured, baseline,
              measured / baseline, goal);
}

}  // namespace veloxa::bench
