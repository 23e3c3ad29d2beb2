#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/records.h"
#include "core/result.h"

namespace veloxa::services {

// The file in the resource folder's "licenses" and the name stem of its copy.
struct LicenseFile {
  std::string_view file_name;  // "FFMPEG_NOTICE.txt"
  std::string_view copy_stem;  // "FFMPEG_NOTICE_"
};
LicenseFile license_file(LicenseType type);

// Whole milliseconds since 1970-01-01 UTC; 0 for an instant before that.
std::uint64_t license_time_stamp(std::chrono::system_clock::time_point now);

// The body of open_bundled_license: copies the licence text to the temporary folder
// under a time-stamped name and opens the copy with the default application.
Status<> open_bundled_license(LicenseType type, const AppHandle& app);

}  // namespace veloxa::services
