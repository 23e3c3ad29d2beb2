#pragma once

#include <filesystem>
#include <string>

#include "core/records.h"
#include "core/result.h"

namespace veloxa::engine {

// The folder that receives the outputs: output_folder as given unless it is blank,
// else input_folder joined with "converted_videos_<fps>fps". Touches no file.
std::filesystem::path resolve_output_folder(const VideoConversionParams& params);

// The output's file name for a source name: "<stem>_<fps>fps.<ext>" (the extension's
// case kept; "raw" gives "raw_30fps.").
std::string output_file_name(const std::string& source_name, float target_fps);

// The file's canonical path when it lies inside the base folder (both resolved, compared
// component by component); InvalidInputPath when either cannot be resolved,
// PathTraversalDetected when it lies outside.
Result<std::filesystem::path> ensure_within_base(const std::string& file_text, const std::string& base_text);

}  // namespace veloxa::engine
