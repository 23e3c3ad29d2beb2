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
// output's name, so that the output's name never holds a half-written file: the name
// with ".partial" appended, which carries no video extension, so no folder scan lists
// it. Since that name no longer tells ffmpeg the format, the muxer is named: the one of
// the container that the output's extension names ("x_60fps.MKV" gives
// "x_60fps.MKV.partial" and "matroska").
struct PartialOutput {
  std::filesystem::path path;
  std::string format;
};

// The extensions of the containers that outputs are written in, as a list for a message:
// the video extensions that the folder scan lists, and "ts" (MPEG-TS), which a file
// listed by name may carry.
std::string output_extensions_text();

// Nothing when the output's extension (in any letter case) names none of those
// containers: ffmpeg would otherwise pick a muxer by the name, a playlist writer for
// ".m3u8" say, or none at all.
std::optional<PartialOutput> partial_output(const std::filesystem::path& output);

// The file's canonical path when it lies inside the base folder (both resolved, compared
// component by component); InvalidInputPath when either cannot be resolved,
// PathTraversalDetected when it lies outside.
Result<std::filesystem::path> ensure_within_base(const std::filesystem::path& file, const std::filesystem::path& base);

}  // namespace veloxa::engine
