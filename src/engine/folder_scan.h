#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "core/result.h"
#include "engine/conversion_controller.h"

namespace veloxa::engine {

inline constexpr std::array<std::string_view, 5> kVideoExtensions = {"mp4", "mkv", "avi", "mov", "webm"};

// Whether a file name carries one of the video extensions (compared after full Unicode
// lower-casing).
bool has_video_extension(std::string_view name);

// The plain video files directly inside a folder, in natural name order, with paths
// under the folder's canonical form. Fails with FolderNotFound, InvalidInputPath, Io,
// or Cancelled when the token is cancelled before an entry.
Result<std::vector<VideoFile>> scan_video_folder(const std::string& folder_text, const CancelToken& token);

}  // namespace veloxa::engine
