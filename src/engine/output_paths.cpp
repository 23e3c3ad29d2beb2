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
  if (params.output_folder) return *params.output_folder;
  return params.input_folder / ("converted_videos_" + float_text(params.target_fps) + "fps");
}

std::filesystem::path output_file_name(const std::filesystem::path& source, float target_fps) {
  // Split as bytes: a "." is never part of a longer UTF-8 sequence, so the name splits
  // where its text would.
  const std::string source_name = source.filename().native();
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

Result<std::filesystem::path> ensure_within_base(const std::filesystem::path& file, const std::filesystem::path& base) {
  auto canonical_base = platform::canonical_path(base);
  if (!canonical_base)
    return AppError(ErrorCode::InvalidInputPath, "Invalid base folder: " + os_error_text(canonical_base.error()));
  auto canonical_file = platform::canonical_path(file);
  if (!canonical_file)
    return AppError(ErrorCode::InvalidInputPath, "Invalid file path: " + os_error_text(canonical_file.error()));
  const auto& b = canonical_base.value();
  const auto& f = canonical_file.value();
  // std::mismatch over components: "/v" does not contain "/v2/a.mp4".
  const auto [base_end, file_end] = std::mismatch(b.begin(), b.end(), f.begin(), f.end());
  (void)file_end;
  if (base_end == b.end()) return f;
  return AppError(ErrorCode::PathTraversalDetected, "Path '" + path_to_text(file) + "' is outside allowed directory");
}

}  // namespace veloxa::engine
