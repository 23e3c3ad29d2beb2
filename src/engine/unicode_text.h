#pragma once

#include <string>
#include <string_view>

namespace veloxa::engine {

// UTF-8 text helpers with Unicode's own rules (ICU).

// Full lower-case mapping (one character may become several; a final capital sigma
// becomes the final small sigma).
std::string lowercase_full(std::string_view utf8);

// Whether the character has the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without White_Space characters at both ends / at the end.
std::string_view trim_white_space(std::string_view utf8);
std::string_view trim_white_space_end(std::string_view utf8);

}  // namespace veloxa::engine
