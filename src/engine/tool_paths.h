#pragma once

#include <filesystem>

#include "core/app_handle.h"
#include "core/result.h"

namespace veloxa::engine {

// The shipped tools: binaries/ffmpeg and binaries/ffprobe in the resource folder. They
// must exist (FfmpegNotFound / FfprobeNotFound otherwise); nothing checks that they run.
Result<std::filesystem::path> resolve_ffmpeg_path(const AppHandle& app);
Result<std::filesystem::path> resolve_ffprobe_path(const AppHandle& app);

}  // namespace veloxa::engine
