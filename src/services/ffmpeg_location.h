#pragma once

#include <filesystem>

#include "core/app_handle.h"
#include "core/result.h"

namespace veloxa::services {

// The shipped ffmpeg: the resource folder's binaries/ffmpeg, which must exist.
// Failures are FfmpegNotFound, with "Bundled ffmpeg not found at: <path>" when the
// file is missing.
Result<std::filesystem::path> locate_bundled_ffmpeg(const AppHandle& app);

}  // namespace veloxa::services
