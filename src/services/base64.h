#pragma once

#include <string>
#include <string_view>

namespace veloxa::services {

// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/"), padded with "=" and
// without line breaks.
std::string encode_base64(std::string_view bytes);

}  // namespace veloxa::services
