#include "engine/media_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <string>

namespace veloxa::engine {
namespace {

MediaScan read_listing(const std::string& listing) {
  FrameListReader reader;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = std::min(listing.find('\n', at), listing.size());
    reader.read_line(std::string_view(listing).substr(at, end - at));
    at = end + 1;
  }
  return reader.result();
}

const std::string kHeader =
    "#software: Lavf59.27.100\n"
    "#tb 0: 1/1000\n#media_type 0: video\n#codec_id 0: h264\n#dimensions 0: 64x48\n#sar 0: 1/1\n"
    "#tb 1: 1/48000\n#media_type 1: audio\n#codec_id 1: pcm_f32le\n#sample_rate 1: 48000\n"
    "#channel_layout_name 1: stereo\n";

// The picture's frames as they come (decoding order, presentation times out of order),
// a frame the decoder drops, and decoded sound with a gap of a second after 0.04 s.
TEST(MediaScanTest, frame_listing_gives_the_picture_s_span_and_the_sound_s_runs) {
  const MediaScan scan = read_listing(kHeader +
                                      "0,        -40,          0,       40,     4748, 0xaeab604e, F=0x5\n"
                                      "0,          0,         80,       40,     1053, 0x1a8f0e19, F=0x0\n"
                                      "1,          0,          0,     1024,     4096, 0xd1c45976\n"
                                      "0,         40,         40,       40,     1053, 0x1a8f0e19, F=0x0\n"
                                      "1,       1024,       1024,      896,     4096, 0x005f80a1\n"
                                      "0,         80,        120,        0,     1053, 0x1a8f0e19\n"
                                      "1,      49920,      49920,     1024,     4096, 0x672295dd, S=1,       10\n"
                                      "1, -9223372036854775808, -9223372036854775808, 1024, 4096, 0x6\n");
  EXPECT_EQ(scan.picture_width, 64u);
  EXPECT_EQ(scan.picture_height, 48u);
  EXPECT_EQ(scan.picture_frames, 3u);
  EXPECT_DOUBLE_EQ(scan.picture_start, 0.04);
  ASSERT_TRUE(scan.frame_rate);
  EXPECT_DOUBLE_EQ(*scan.frame_rate, 25.0);
  // The latest frame gives no length: it lasts as long as the frames before it.
  EXPECT_DOUBLE_EQ(scan.picture_end, 0.16);
  EXPECT_TRUE(scan.has_sound);
  EXPECT_EQ(scan.sound_sample_rate, 48000u);
  ASSERT_EQ(scan.sound.size(), 2u);
  EXPECT_DOUBLE_EQ(scan.sound[0].start, 0.0);
  EXPECT_DOUBLE_EQ(scan.sound[0].end, 0.04);
  EXPECT_DOUBLE_EQ(scan.sound[0].held, 0.04);
  EXPECT_DOUBLE_EQ(scan.sound[1].start, 1.04);
  EXPECT_DOUBLE_EQ(scan.sound[1].end, 1.04 + 1024.0 / 48000);
}

TEST(MediaScanTest, a_listing_without_picture_or_sound_measures_nothing) {
  const MediaScan empty = read_listing("#tb 0: 1/48000\n#media_type 0: audio\n#sample_rate 0: 48000\n");
  EXPECT_EQ(empty.picture_frames, 0u);
  EXPECT_FALSE(empty.frame_rate);
  EXPECT_TRUE(empty.has_sound);
  EXPECT_TRUE(empty.sound.empty());
  // A picture of one instant has a rate only when its frame says how long it lasts.
  const MediaScan still =
      read_listing("#tb 0: 1/90000\n#media_type 0: video\n#dimensions 0: 8x8\n0, 0, 0, 45000, 9, 0x1\n");
  EXPECT_EQ(still.frame_rate, 2.0);
  EXPECT_DOUBLE_EQ(still.picture_end, 0.5);
  // The header alone names the picture's size and the sound's rate.
  const MediaScan header = read_listing(kHeader);
  EXPECT_EQ(header.picture_frames, 0u);
  EXPECT_EQ(header.picture_width, 64u);
  EXPECT_EQ(header.picture_height, 48u);
  EXPECT_TRUE(header.has_sound);
  EXPECT_EQ(header.sound_sample_rate, 48000u);
}

// A container states each packet's length as it likes: an MP4's sample table can give a
// frame or a sound packet the length of a gap after it, or of ten hours. The picture's
// end is its last frame's time and the frames' mean spacing; the sound, decoded, lasts
// as many samples as each packet holds.
TEST(MediaScanTest, stated_lengths_carry_neither_the_picture_s_end_nor_the_sound) {
  const MediaScan scan = read_listing(kHeader +
                                      "0,          0,          0,       40,     1053, 0x1\n"
                                      "0,         40,         40, 36000000,     1053, 0x1\n"
                                      "1,          0,          0,     1024,     4096, 0x1\n"
                                      "1,       1024,       1024,     1024,     4096, 0x1\n"
                                      "0,         80,         80, 36000000,     1053, 0x1\n"
                                      "1,     481024,     481024,     1024,     4096, 0x1\n");
  ASSERT_TRUE(scan.frame_rate);
  EXPECT_DOUBLE_EQ(*scan.frame_rate, 25.0);
  EXPECT_DOUBLE_EQ(scan.picture_end, 0.12);
  ASSERT_EQ(scan.sound.size(), 2u);
  EXPECT_DOUBLE_EQ(scan.sound[0].end, 2048.0 / 48000);
  EXPECT_DOUBLE_EQ(scan.sound[1].start, 481024.0 / 48000);
}

// ffprobe's rate stands where the frames can be at it: Matroska rounds 30 fps to whole
// milliseconds, and a picture that pauses lies further apart than its rate. An MP4 rate
// computed from a last frame's stated ten hours lies far below what the frames are at.
TEST(MediaScanTest, the_frames_admit_a_rate_they_can_be_at) {
  const MediaScan rounded = {.picture_frames = 300, .picture_start = 0.014, .picture_last = 9.981,
                             .frame_rate = 299 / 9.967, .picture_tick = 0.001};
  const MediaScan paused = {.picture_frames = 120, .picture_start = 0, .picture_last = 603.967,
                            .frame_rate = 119 / 603.967, .picture_tick = 0.001};
  const MediaScan held = {.picture_frames = 90, .picture_start = 0, .picture_last = 89.0 / 30,
                          .frame_rate = 30.0, .picture_tick = 1.0 / 15360};
  const MediaScan still = {.picture_frames = 1, .picture_start = 2, .picture_last = 2, .picture_tick = 0.001};
  EXPECT_TRUE(frames_admit_rate(rounded, 30.0));
  EXPECT_TRUE(frames_admit_rate(paused, 30.0));
  EXPECT_TRUE(frames_admit_rate(held, 30.0));
  EXPECT_FALSE(frames_admit_rate(held, 2700.0 / 1080089));
  EXPECT_FALSE(frames_admit_rate(rounded, 29.9));
  EXPECT_TRUE(frames_admit_rate(still, 0.001));
  EXPECT_DOUBLE_EQ(picture_end_at_rate(paused, 30.0), 603.967 + 1.0 / 30);
  EXPECT_DOUBLE_EQ(picture_end_at_rate(still, 0.0), 2.0);
}

// A listing of `frames` picture packets at the times (in milliseconds) that `at` gives.
std::string picture_listing(int frames, const std::function<long long(int)>& at) {
  std::string listing = "#tb 0: 1/1000\n#media_type 0: video\n#dimensions 0: 64x48\n";
  for (int i = 0; i < frames; ++i)
    listing += "0, " + std::to_string(at(i)) + ", " + std::to_string(at(i)) + ", 33, 100, 0x1, F=0x0\n";
  return listing;
}

// A rate measured over times rounded to milliseconds is the simple ratio they allow, so
// that converting at the rate the picture was made changes no tempo; a picture whose
// rate is no such ratio keeps its measure.
TEST(MediaScanTest, a_measured_rate_is_the_simple_ratio_within_the_rounding) {
  const struct {
    const char* name;
    std::function<long long(int)> at;
    double rate;
  } cases[] = {
      {"30 fps", [](int i) { return std::llround(i * 1000.0 / 30); }, 30.0},
      {"NTSC's 30000/1001", [](int i) { return std::llround(i * 1001.0 / 30); }, 30000.0 / 1001},
      {"12.5 fps", [](int i) { return i * 80LL; }, 12.5},
      {"a phone's 29.73 on average", [](int i) { return i * 33LL + (i % 3 == 0 ? 1 : 0) + i / 30 * 4; }, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MediaScan scan = read_listing(picture_listing(600, c.at));
    ASSERT_TRUE(scan.frame_rate);
    const double measured = 599.0 / (static_cast<double>(c.at(599) - c.at(0)) / 1000.0);
    EXPECT_EQ(*scan.frame_rate, c.rate > 0 ? c.rate : measured);
  }
}

// A damaged file whose middle is repeated sends ffmpeg's listing back in time; it lists
// those packets at the latest decoding time it had, and they are no frames of their own.
TEST(MediaScanTest, packets_listed_at_a_decoding_time_already_passed_are_no_frames) {
  std::string listing = picture_listing(300, [](int i) { return i * 40LL; });
  for (int i = 0; i < 100; ++i) listing += "0, 11960, 11960, 40, 100, 0x2, F=0x0\n";
  listing += "0, 12000, 12000, 40, 100, 0x3, F=0x0\n";
  const MediaScan scan = read_listing(listing);
  EXPECT_EQ(scan.picture_frames, 301u);
  ASSERT_TRUE(scan.frame_rate);
  EXPECT_EQ(*scan.frame_rate, 25.0);
  EXPECT_DOUBLE_EQ(scan.picture_end, 12.04);
}

// A file made to hold a gap after every frame keeps the longest gaps, and every sample.
TEST(MediaScanTest, runs_beyond_the_bound_merge_across_the_shortest_gaps) {
  std::string listing = "#tb 0: 1/1000\n#media_type 0: audio\n#sample_rate 0: 1000\n";
  const int frames = 3 * static_cast<int>(kMaxSoundRuns);
  for (int i = 0; i < frames; ++i) {
    // Every hundredth gap is a minute long; the others a second.
    const long long start = i * 1100LL + (i / 100) * 60'000LL;
    listing += "0, " + std::to_string(start) + ", " + std::to_string(start) + ", 100, 400, 0x1\n";
  }
  const MediaScan scan = read_listing(listing);
  EXPECT_LE(scan.sound.size(), kMaxSoundRuns);
  EXPECT_GE(scan.sound.size(), static_cast<std::size_t>(frames / 100));
  const double held = std::accumulate(scan.sound.begin(), scan.sound.end(), 0.0,
                                      [](double sum, const SoundRun& run) { return sum + run.held; });
  EXPECT_NEAR(held, frames * 0.1, 1e-6);
  for (std::size_t i = 1; i < scan.sound.size(); ++i) EXPECT_GE(scan.sound[i].start - scan.sound[i - 1].end, 1.0);
}

}  // namespace
}  // namespace veloxa::engine
