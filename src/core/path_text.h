#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veloxa {

// File names on Linux are bytes, the page speaks UTF-8. Valid UTF-8 passes unchanged;
// each byte that is not part of a valid sequence becomes the private-use character
// U+F700 + byte (U+F780..U+F7FF), so the text can be shown and, sent back by the
// page, turned into the very same path again.
std::string path_to_text(const std::filesystem::path& path);
std::string bytes_to_text(std::string_view bytes);

// The inverse of path_to_text.
std::filesystem::path text_to_path(std::string_view text);

}  // namespace veloxa
