/*
 * Checks the retiming derived from source rate, target rate and duration, the video bitrate that
 * spreads the source's size over the new duration, and how the output name picks the WebM
 * container.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/conversion_job.h"
#include "engine/output_container.h"

namespace veloxa::engine {
namespace {

// First case traced: 30 fps for 10 s gives 300 frames, speed 30/60 = 0.5, tempo its inverse 2, and
// new duration 10 × 0.5 = 5.
TEST(ConversionJobTest, retiming_and_bitrate_follow_the_rates) {
  const struct {
    double src;
    float tfps;
    double duration;
    std::uint64_t size;
    std::uint64_t frames;
    double speed;
    double tempo;
    double new_duration;
    std::uint64_t kbps;
  } cases[] = {
      {30.0, 60.0f, 10.0, 10'000'000, 300, 0.5, 2.0, 5.0, 15808},
      {30000.0 / 1001.0, 24.0f, 120.12, 150'000'000, 3600, 30000.0 / 1001.0 / 24.0, 24.0 / (30000.0 / 1001.0), 150.0, 7808},
      {60.0, 30.0f, 10.0, 1'000'000, 600, 2.0, 0.5, 20.0, 500},
  };
  for (const auto& c : cases) {
    const Retiming r = compute_retiming(c.src, c.tfps, c.duration);
    EXPECT_EQ(r.total_frames, c.frames);
    EXPECT_DOUBLE_EQ(r.speed, c.speed);
    EXPECT_DOUBLE_EQ(r.tempo, c.tempo);
    EXPECT_NEAR(r.new_duration, c.new_duration, 1e-9);
    // The expected figures are the size's bits per second of new duration in thousands, less 192,
    // with 500 as the least: 80,000,000 bits over 5 s is 16000, less 192 gives 15808; the third
    // case's 208 is raised to 500.
    EXPECT_EQ(video_bitrate_kbps(c.size, r.new_duration), c.kbps);
  }
}

TEST(ConversionJobTest, retiming_edges) {
  // 25 fps for 0.1 s is 2.5 frames, rounded to 3; zero duration still gives one frame, a NaN or
  // tiny rate floors the speed at 0.00001, and a frame count beyond 64 bits saturates.
  EXPECT_EQ(compute_retiming(25.0, 30.0f, 0.1).total_frames, 3u);  // 2.5 rounds away from zero
  EXPECT_EQ(compute_retiming(25.0, 30.0f, 0.0).total_frames, 1u);
  EXPECT_EQ(compute_retiming(NAN, 30.0f, 1.0).total_frames, 1u);
  EXPECT_EQ(compute_retiming(NAN, 30.0f, 1.0).speed, 0.00001);
  EXPECT_EQ(compute_retiming(1e-9, 1000.0f, 1.0).speed, 0.00001);
  EXPECT_EQ(compute_retiming(1e300, 1.0f, 1e300).total_frames, UINT64_MAX);
  EXPECT_EQ(video_bitrate_kbps(1, 1e12), 500u);
}

// The extension is compared without regard to case, and a name that is only ".webm" counts as
// Other.
TEST(ConversionJobTest, webm_is_recognised_by_the_output_extension_only) {
  for (const char* yes : {"/o/a.webm", "/o/a.WEBM", "/o/a.WebM"})
    EXPECT_EQ(output_container(yes), OutputContainer::WebM) << yes;
  for (const char* no : {"/o/webm.mp4", "/o/a", "/o/.webm", "/o/a.webmx", "/o/a."})
    EXPECT_EQ(output_container(no), OutputContainer::Other) << no;
}

}  // namespace
}  // namespace veloxa::engine
