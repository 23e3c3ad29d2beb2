#include "engine/output_paths.h"

#include <algorithm>
#include <array>

#include "core/app_error.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "engine/file_name_parts.h"
#include "engine/folder_scan.h"
#include "platform/file_system.h"

namespace veloxa::engine {

std::filesystem::path resolve_output_folder(const VideoConversionParams& params) {
  if (!trim_white_space(params.output_folder).empty()) return text_to_path(params.output_folder);
  return text_to_path(params.input_folder) / ("converted_videos_" + float_text(params.target_fps) + "fps");
}

std::string output_file_name(const std::string& source_name, float target_fps) {
  const FileNameParts parts = split_file_name(source_name);
  std::string name(parts.stem);
  name += "_" + float_text(target_fps) + "fps.";
  if (parts.extension) name += *parts.extension;
  return name;
}

PartialOutput partial_output(const std::filesystem::path& output) {
  // The muxer ffmpeg itself chooses for each extension that the folder scan lists.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMuxers = {
      {{"mp4", "mp4"}, {"mkv", "matroska"}, {"avi", "avi"}, {"mov", "mov"}, {"webm", "webm"}}};
  static_assert(kMuxers.size() == kVideoExtensions.size());
  const std::string name = output.filename().native();
  const std::string text = path_to_text(output.filename());
  if (!has_video_extension(text)) {
    const FileNameParts parts = split_file_name(name);
    std::string partial(parts.stem);
    partial += ".partial";
    if (parts.extension) partial += "." + std::string(*parts.extension);
    return {output.parent_path() / partial, std::nullopt};
  }
  const std::string extension = lowercase_full(*split_file_name(text).extension);
  const auto muxer = std::find_if(kMuxers.begin(), kMuxers.end(), [&](const auto& m) { return m.first == extension; });
  std::filesystem::path partial = output;
  partial += ".partial";
  return {partial, std::string(muxer->second)};
}

Result<std::filesystem::path> ensure_within_base(const std::string& file_text, const std::string& base_text) {
  auto base = platform::canonical_path(text_to_path(base_text));
  if (!base) return AppError(ErrorCode::InvalidInputPath, "Invalid base folder: " + os_error_text(base.error()));
  auto file = platform::canonical_path(text_to_path(file_text));
  if (!file) return AppError(ErrorCode::InvalidInputPath, "Invalid file path: " + os_error_text(file.error()));
  const auto& b = base.value();
  const auto& f = file.value();
  // std::mismatch over components: "/v" does not contain "/v2/a.mp4".
  const auto [base_end, file_end] = std::mismatch(b.begin(), b.end(), f.begin(), f.end());
  (void)file_end;
  if (base_end == b.end()) return f;
  return AppError(ErrorCode::PathTraversalDetected, "Path '" + file_text + "' is outside allowed directory");
}

}  // namespace veloxa::engine
