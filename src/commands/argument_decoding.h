#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"
#include "core/records.h"
#include "core/result.h"

namespace veloxa::commands {

// Decoders of the values the page sends. A failure is the reader's message, which the
// dispatcher puts after "invalid args `key` for command `name`: ".
Result<std::string, std::string> decode_text(const JsonIn& value);
// A path sent as text (core/path_text): the one place where the page's path texts
// become paths.
Result<std::filesystem::path, std::string> decode_path(const JsonIn& value);
Result<VideoConversionParams, std::string> decode_conversion_params(const JsonIn& value);
Result<LicenseType, std::string> decode_license_type(const JsonIn& value);

}  // namespace veloxa::commands
