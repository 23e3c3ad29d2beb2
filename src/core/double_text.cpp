/*
 * Writes doubles as plain fixed decimals and reads decimal text back, handling the sign,
 * infinities and NaN by hand around the standard charconv calls.
 */
#include "core/double_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace veloxa {

std::string double_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[400];  // the largest double written in full has 309 digits
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

namespace {

// ASCII case-insensitive compare; only a is lowered, so b must already be lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  // The sign is taken off first because from_chars accepts no leading plus, and it is applied
  // again at the end.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (iequals(body, "inf") || iequals(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Anything else must start with a digit or a point, so "infx", " 5" or "e3" is refused before
  // from_chars runs.
  if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.')) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Trailing characters refuse the whole text: "1.5x" gives none.
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large is infinite, too small is zero, as a correctly rounded reader gives.
    const bool big = body.find_first_of("eE") == std::string_view::npos || body[body.find_first_of("eE") + 1] != '-';
    // For example "1e400" becomes infinity and "1e-400" zero; a body with no exponent can only
    // overflow.
    value = big ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace veloxa
