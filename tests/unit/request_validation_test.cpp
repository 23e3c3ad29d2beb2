/*
 * Checks the range checks that validate_params applies to a conversion request. Each case starts
 * from one valid request, changes one or more fields and compares a one-line text form of the
 * result with the expected text. The boundary values 0.1 and 1000 fps, 1 and 512 kbps, CRF 51 and
 * CPU 1 are accepted. When FPS, bitrate and CPU limit are all out of range, only the FPS error is
 * reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/request_validation.h"

namespace veloxa::engine {
namespace {

// Baseline that passes every check. An empty output folder and an empty file list are accepted
// here. video_quality 200 passes only because use_custom_video_quality is false.
VideoConversionParams valid_params() {
  return {.input_folder = "/videos",
          .output_folder = "",
          .target_fps = 60.0f,
          .cpu_limit = 75,
          .keep_audio = true,
          .audio_bitrate = 192,
          .use_custom_video_quality = false,
          .video_quality = 200,
          .files = {}};
}

// Folds the result into one string: "ok" on success, otherwise the numeric error code, a space and
// the details text (empty when details has no value), e.g. "24 Audio bitrate must be between 1 and
// 512 kbps, got 513".
std::string outcome(const VideoConversionParams& p) {
  const auto r = validate_params(p);
  return r ? std::string("ok") : std::to_string(static_cast<int>(r.error().code)) + " " + r.error().details.value_or("");
}

TEST(RequestValidationTest, refuses_the_first_out_of_range_option) {
  // Bitrate is range-checked only while keep_audio is true, and CRF only while
  // use_custom_video_quality is true; the "ok" cases with bitrate 0 and CRF 51 rest on that.
  const struct {
    void (*change)(VideoConversionParams&);
    const char* expected;
  } cases[] = {
      {[](VideoConversionParams&) {}, "ok"},
      {[](VideoConversionParams& p) { p.target_fps = 0.0f; }, "20 FPS must be between 0.1 and 1000, got 0"},
      {[](VideoConversionParams& p) { p.target_fps = -5.0f; }, "20 FPS must be between 0.1 and 1000, got -5"},
      {[](VideoConversionParams& p) { p.target_fps = 0.0000001f; }, "20 FPS must be between 0.1 and 1000, got 0.0000001"},
      {[](VideoConversionParams& p) { p.target_fps = 0.099f; }, "20 FPS must be between 0.1 and 1000, got 0.099"},
      {[](VideoConversionParams& p) { p.target_fps = 0.1f; }, "ok"},
      {[](VideoConversionParams& p) { p.target_fps = 1000.0f; }, "ok"},
      {[](VideoConversionParams& p) { p.target_fps = 1000.5f; }, "20 FPS must be between 0.1 and 1000, got 1000.5"},
      {[](VideoConversionParams& p) { p.target_fps = INFINITY; }, "20 FPS must be between 0.1 and 1000, got inf"},
      {[](VideoConversionParams& p) { p.keep_audio = false, p.audio_bitrate = 0; }, "ok"},
      {[](VideoConversionParams& p) { p.audio_bitrate = 0; }, "24 Audio bitrate must be between 1 and 512 kbps, got 0"},
      {[](VideoConversionParams& p) { p.audio_bitrate = 512; }, "ok"},
      {[](VideoConversionParams& p) { p.audio_bitrate = 513; }, "24 Audio bitrate must be between 1 and 512 kbps, got 513"},
      {[](VideoConversionParams& p) { p.use_custom_video_quality = true, p.video_quality = 51; }, "ok"},
      {[](VideoConversionParams& p) { p.use_custom_video_quality = true, p.video_quality = 52; },
       "23 CRF must be between 0 and 51, got 52"},
      {[](VideoConversionParams& p) { p.cpu_limit = 0; }, "4 CPU limit must be between 1 and 100, got 0"},
      {[](VideoConversionParams& p) { p.cpu_limit = 101; }, "4 CPU limit must be between 1 and 100, got 101"},
      {[](VideoConversionParams& p) { p.cpu_limit = 1; }, "ok"},
      {[](VideoConversionParams& p) { p.target_fps = 0.0f, p.audio_bitrate = 0, p.cpu_limit = 0; },
       "20 FPS must be between 0.1 and 1000, got 0"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh copy of the baseline, so a change made by one case never carries into
    // the next.
    VideoConversionParams p = valid_params();
    c.change(p);
    EXPECT_EQ(outcome(p), c.expected);
  }
}

}  // namespace
}  // namespace veloxa::engine
