#pragma once

#include <string>

namespace veloxa {

// A 64-bit float in plain decimal, the fewest digits that read back as the same value,
// no exponent and no fraction when whole: 30, 29.97002997002997, 0.0000001, NaN, inf.
std::string double_text(double value);

}  // namespace veloxa
