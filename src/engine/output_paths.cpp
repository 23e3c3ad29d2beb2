/*
 * Names a conversion's outputs and checks where a file lies. The output folder and each output
 * file name carry the target rate as float_text writes it. One table pairs output extensions with
 * ffmpeg muxers: it names the muxer for a partial output and gives the extension list for
 * messages, and a compile-time check ties it to the folder scan's extensions. ensure_within_base
 * resolves both paths first and fails when either cannot be resolved.
 */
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
  // The same float_text text goes into each output file name, so a folder and its files name one
  // rate.
  return params.input_folder / ("converted_videos_" + float_text(params.target_fps) + "fps");
}

std::filesystem::path output_file_name(const std::filesystem::path& source, float target_fps) {
  // Split as bytes: a "." is never part of a longer UTF-8 sequence, so the name splits
  // where its text would.
  const std::string source_name = source.filename().native();
  const FileNameParts parts = split_file_name(source_name);
  std::string name(parts.stem);
  // The dot is added before the extension is known, so a source without one still ends its output
  // name with a dot.
  name += "_" + float_text(target_fps) + "fps.";
  if (parts.extension) name += *parts.extension;
  return name;
}

namespace {

// Each output extension with the muxer that ffmpeg itself would choose for it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kMuxers = {
    {{"mp4", "mp4"}, {"mkv", "matroska"}, {"avi", "avi"}, {"mov", "mov"}, {"webm", "webm"}, {"ts", "mpegts"}}};

// Every file the folder scan lists can be converted: its extension has a muxer here.
constexpr bool every_scanned_extension_has_a_muxer() {
  return std::all_of(kVideoExtensions.begin(), kVideoExtensions.end(), [](std::string_view extension) {
    return std::any_of(kMuxers.begin(), kMuxers.end(), [&](const auto& muxer) { return muxer.first == extension; });
  });
}
// A scanned extension missing from kMuxers stops the build here.
static_assert(every_scanned_extension_has_a_muxer());

}  // namespace

std::string output_extensions_text() {
  std::string text;
  // Joins in table order: "mp4, mkv, avi, mov, webm, ts".
  for (const auto& [extension, muxer] : kMuxers) text += (text.empty() ? "" : ", ") + std::string(extension);
  return text;
}

std::optional<PartialOutput> partial_output(const std::filesystem::path& output) {
  const std::string name = path_to_text(output.filename());
  const auto extension = split_file_name(name).extension;
  if (!extension) return std::nullopt;
  // The table holds lowercase keys only, so "MKV" is lowered to find "mkv".
  const std::string lowered = lowercase_full(*extension);
  const auto muxer = std::find_if(kMuxers.begin(), kMuxers.end(), [&](const auto& m) { return m.first == lowered; });
  if (muxer == kMuxers.end()) return std::nullopt;
  std::filesystem::path partial = output;
  // Appended to the whole path rather than replacing the extension: "x.mp4" becomes
  // "x.mp4.partial" in the same folder.
  partial += ".partial";
  return PartialOutput{partial, std::string(muxer->second)};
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
  // Every base component matched the file's leading ones; a file equal to the base passes too.
  if (base_end == b.end()) return f;
  return AppError(ErrorCode::PathTraversalDetected, "Path '" + path_to_text(file) + "' is outside allowed directory");
}

}  // namespace veloxa::engine
