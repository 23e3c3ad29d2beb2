#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"

namespace veloxa::platform {

// A picture of a video: the encoded image and its MIME type.
struct ThumbnailImage {
  std::string bytes;
  std::string mime_type;
};

// Renders one representative frame of a video, scaled to fit size x size pixels.
// Three outcomes: the image; none (the file yields no picture); or a failure text.
// Here the shipped ffmpeg renders the frame, so its path is needed, and the options it
// reads the video with (they limit what it may open); the work has a time limit of its
// own, so a broken file cannot hold the caller forever.
Result<std::optional<ThumbnailImage>, std::string> render_video_thumbnail(const std::filesystem::path& video,
                                                                          std::uint32_t size,
                                                                          const std::filesystem::path& ffmpeg,
                                                                          const std::vector<std::string>& input_options,
                                                                          std::stop_token stop);

}  // namespace veloxa::platform
