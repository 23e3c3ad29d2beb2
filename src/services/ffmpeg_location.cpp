/*
 * Finds the ffmpeg shipped under the application's resource folder, failing with FfmpegNotFound
 * when it cannot be located.
 */
#include "services/ffmpeg_location.h"

#include "core/path_text.h"

namespace veloxa::services {

Result<std::filesystem::path> locate_bundled_ffmpeg(const AppHandle& app) {
  if (app.resource_dir.empty()) return AppError(ErrorCode::FfmpegNotFound, "the resource folder is unknown");
  auto path = app.resource_dir / "binaries" / "ffmpeg";
  std::error_code ec;
  // Following links: the build tree links the system's ffmpeg here.
  const auto status = std::filesystem::status(path, ec);
  // A file of any existing type passes; a broken link or an error such as denied access counts as
  // missing.
  if (ec || status.type() == std::filesystem::file_type::not_found)
    return AppError(ErrorCode::FfmpegNotFound, "Bundled ffmpeg not found at: " + path_to_text(path));
  return path;
}

}  // namespace veloxa::services
