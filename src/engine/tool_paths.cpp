/*
 * Finds the bundled ffmpeg and ffprobe under the app's resource folder, checking only that
 * something exists at each expected path; both public functions share one helper and differ only
 * in file name, tool name and error code.
 */
#include "engine/tool_paths.h"

#include <string>

#include "core/path_text.h"
#include "platform/file_system.h"

namespace veloxa::engine {
namespace {

Result<std::filesystem::path> resolve_tool(const AppHandle& app, const char* file_name, const char* tool, ErrorCode code) {
  // An empty resource folder would leave a path relative to the working directory, so it fails at
  // once.
  if (app.resource_dir.empty()) return AppError(code, "the resource folder is unknown");
  auto path = app.resource_dir / "binaries" / file_name;
  // Any metadata failure counts as not found, and a folder at that path passes.
  if (!platform::file_metadata(path))
    return AppError(code, std::string("Bundled ") + tool + " not found at: " + path_to_text(path));
  return path;
}

}  // namespace

Result<std::filesystem::path> resolve_ffmpeg_path(const AppHandle& app) {
  return resolve_tool(app, "ffmpeg", "ffmpeg", ErrorCode::FfmpegNotFound);
}

Result<std::filesystem::path> resolve_ffprobe_path(const AppHandle& app) {
  return resolve_tool(app, "ffprobe", "ffprobe", ErrorCode::FfprobeNotFound);
}

}  // namespace veloxa::engine
