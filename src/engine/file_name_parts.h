#pragma once

#include <optional>
#include <string_view>

namespace veloxa::engine {

// A file name split at its last ".": "movie.final.mkv" -> "movie.final" + "mkv".
// A name without "." or whose only "." is its first character (".clip") is all stem and
// has no extension; "clip." has an empty extension.
struct FileNameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

FileNameParts split_file_name(std::string_view name);

}  // namespace veloxa::engine
