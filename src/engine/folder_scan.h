#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engine/conversion_controller.h"

namespace veloxa::engine {

inline constexpr std::array<std::string_view, 5> kVideoExtensions = {"mp4", "mkv", "avi", "mov", "webm"};

// Whether a file name carries one of the video extensions (compared after full Unicode
// lower-casing).
bool has_video_extension(std::string_view name);

// A video file as the engine lists and converts it: its path, its name as text (what the
// page shows and the natural order sorts by) and its size in bytes.
struct VideoSource {
  std::filesystem::path path;
  std::string name;
  std::uint64_t size = 0;
};

// The plain video files directly inside a folder, in natural name order, with paths
// under the folder's canonical form. Fails with FolderNotFound, InvalidInputPath, Io,
// or Cancelled when the token is cancelled before an entry.
Result<std::vector<VideoSource>> scan_video_folder(const std::filesystem::path& folder, const CancelToken& token);

}  // namespace veloxa::engine
