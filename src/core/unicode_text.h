#pragma once

#include <string>
#include <string_view>

namespace veloxa {

// Case folding and trimming of text, for the whole program.

// UTF-8 text under Unicode's own rules (ICU).

// Full lower-case mapping (one character may become several; a final capital sigma
// becomes the final small sigma).
std::string lowercase_full(std::string_view utf8);

// Whether the character has the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without White_Space characters at both ends / at the end.
std::string_view trim_white_space(std::string_view utf8);
std::string_view trim_white_space_end(std::string_view utf8);

// ASCII rules, for names that are ASCII by definition (URL schemes, file extensions
// compared with a fixed name, "inf" and "nan"): only A-Z change, whatever the locale.
std::string ascii_lowercase(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace veloxa
