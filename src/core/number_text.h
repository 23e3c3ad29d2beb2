#pragma once

#include <string>

namespace veloxa {

// The shortest decimal that reads back as the same 32-bit float, without exponent and
// without a fraction when whole: 60, 29.97, 23.976.
std::string float_text(float value);

}  // namespace veloxa
