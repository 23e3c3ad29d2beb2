#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/records.h"
#include "core/result.h"

namespace veloxa::engine {

// The folder that receives the outputs: output_folder when the request has one, else
// input_folder joined with "converted_videos_<fps>fps". Touches no file.
std::filesystem::path resolve_output_folder(const VideoConversionParams& params);

// The output's file name for a source file: "<stem>_<fps>fps.<ext>" from the source's
// file name (the extension's case kept; "raw" gives "raw_30fps.").
std::filesystem::path output_file_name(const std::filesystem::path& source, float target_fps);

// Where ffmpeg writes an output until it is complete and checked, then renamed onto the
// output's name, so that the output's name never holds a half-written file. The name
// carries no video extension, so no folder scan lists it: "x_60fps.mp4" is written as
// "x_60fps.mp4.partial" with its muxer named ("mp4"), since the name no longer tells
// ffmpeg the format. Any other extension (not a video one) stays last, and ffmpeg goes
// on choosing from it: "x_60fps.ts" is written as "x_60fps.partial.ts".
struct PartialOutput {
  std::filesystem::path path;
  std::optional<std::string> format;
};
PartialOutput partial_output(const std::filesystem::path& output);

// The file's canonical path when it lies inside the base folder (both resolved, compared
// component by component); InvalidInputPath when either cannot be resolved,
// PathTraversalDetected when it lies outside.
Result<std::filesystem::path> ensure_within_base(const std::filesystem::path& file, const std::filesystem::path& base);

}  // namespace veloxa::engine
