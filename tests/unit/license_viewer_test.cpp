/*
 * Checks two pure helpers of the licence viewer. The first maps each LicenseType to its bundled
 * file name and copy stem. The second makes the time stamp for copies as whole milliseconds since
 * the Unix epoch.
 */
#include "services/license_viewer.h"

#include <gtest/gtest.h>

namespace veloxa::services {
namespace {

TEST(LicenseViewerTest, each_licence_names_its_file_and_copy) {
  EXPECT_EQ(license_file(LicenseType::FFmpegNotice).file_name, "FFMPEG_NOTICE.txt");
  EXPECT_EQ(license_file(LicenseType::FFmpegNotice).copy_stem, "FFMPEG_NOTICE_");
  EXPECT_EQ(license_file(LicenseType::FFmpegLicense).file_name, "FFMPEG_LICENSE.txt");
  EXPECT_EQ(license_file(LicenseType::FFmpegLicense).copy_stem, "FFMPEG_LICENSE_");
  EXPECT_EQ(license_file(LicenseType::VeloxaLicense).file_name, "LICENSE.txt");
  EXPECT_EQ(license_file(LicenseType::VeloxaLicense).copy_stem, "LICENSE_");
}

TEST(LicenseViewerTest, time_stamp_is_whole_milliseconds_since_1970_or_zero_before) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(license_time_stamp(epoch), 0u);
  // 1'700'000'000'123'999 microseconds gives 1'700'000'000'123 milliseconds: the sub-millisecond
  // part is dropped, not rounded.
  EXPECT_EQ(license_time_stamp(epoch + microseconds(1'700'000'000'123'999)), 1'700'000'000'123u);
  // Instants before the epoch, even by one microsecond, give zero rather than a negative value.
  EXPECT_EQ(license_time_stamp(epoch - seconds(1)), 0u);
  EXPECT_EQ(license_time_stamp(epoch - microseconds(1)), 0u);
}

}  // namespace
}  // namespace veloxa::services
