#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"

namespace veloxa::services {

// The requested picture size, in pixels.
inline constexpr std::uint32_t kThumbnailSize = 320;
// The most bytes of a picture that are encoded; a longer picture is cut.
inline constexpr std::size_t kMaxThumbnailBytes = 10'485'760;
// The most pictures rendered at once; further calls wait for a free turn.
inline constexpr std::ptrdiff_t kMaxConcurrentThumbnails = 4;

// "data:" + mime + ";base64," + the Base64 of at most kMaxThumbnailBytes bytes.
std::string thumbnail_data_url(std::string_view mime_type, std::string_view bytes);

// The body of get_video_thumbnail: the picture of a video file as a data URL, or
// nullopt when there is none (missing path, not a file, no picture, or the program
// ends: app.ending stops the render and the calls waiting for a turn). Only a failed
// worker thread is an error (code Io).
Result<std::optional<std::string>> generate_thumbnail(const AppHandle& app, const std::filesystem::path& video);

}  // namespace veloxa::services
