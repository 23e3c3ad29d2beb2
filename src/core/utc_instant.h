#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veloxa {

// A point in time as whole seconds since 1970-01-01 UTC (negative before it) and the
// nanoseconds into that second.
struct UtcInstant {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  auto operator<=>(const UtcInstant&) const = default;
};

// The system's wall clock now.
UtcInstant utc_now();

// The instant a count of nanoseconds since the Unix epoch names (negative counts too).
UtcInstant utc_instant_from_nanoseconds(std::int64_t nanoseconds);

// RFC 3339 in UTC with the offset +00:00: no fraction when the nanoseconds are 0, else
// 3, 6 or 9 fraction digits, the fewest that hold them exactly.
// 2024-01-02T03:04:05.123456700+00:00
std::string format_rfc3339(UtcInstant instant);

// Reads an RFC 3339 date and time with its offset ("Z" or +hh:mm); the date and time
// may be separated by "T", "t" or a space. Nothing when the text is not one.
std::optional<UtcInstant> parse_rfc3339(std::string_view text);

}  // namespace veloxa
