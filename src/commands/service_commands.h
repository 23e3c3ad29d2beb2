#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/records.h"
#include "core/result.h"

namespace veloxa::commands {

// get_video_thumbnail: a data URL of the video's picture, or nullopt when there is none.
Result<std::optional<std::string>> get_video_thumbnail(const AppHandle& app, const std::filesystem::path& video);

// get_gpu_info: the working hardware encoder and the adapter's name; a failure is
// plain text.
Result<GpuInfo, std::string> get_gpu_info(const AppHandle& app);

// open_bundled_license: shows a copy of one of the shipped licence texts.
Status<> open_bundled_license(LicenseType license, const AppHandle& app);

}  // namespace veloxa::commands
