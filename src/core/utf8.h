#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace veloxa {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the UTF-8 sequence at text[i]: the code point and its length in bytes. An
// invalid sequence yields U+FFFD with the length of its longest valid-looking start
// (at least 1), as Unicode recommends for replacement.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t i);

// Appends a code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// Code points of UTF-8 text; each invalid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view utf8);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace veloxa
