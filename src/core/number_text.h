#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veloxa {

// Numbers as text and back, for the whole program.

// A float in plain decimal, the fewest digits that read back as the same value, no
// exponent and no fraction when whole. For a 32-bit float: 60, 29.97, 23.976; for a
// 64-bit one: 30, 29.97002997002997, 0.0000001. Not a number is "NaN", infinities are
// "inf" and "-inf".
std::string float_text(float value);
std::string double_text(double value);

// A decimal float read from ffmpeg's texts: optional sign, digits with an optional point
// (at least one digit) and exponent, or inf / infinity / nan in any case; nothing may
// come before or after. Too large is infinite and too small zero, as a correctly
// rounded reader gives.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace veloxa
