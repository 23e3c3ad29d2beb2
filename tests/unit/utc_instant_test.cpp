/*
 * Checks the conversion between UtcInstant values (seconds plus nanoseconds) and RFC 3339 text
 * both ways: formatting always writes a +00:00 offset, and parsing folds any offset into the
 * seconds.
 */
#include <gtest/gtest.h>

#include "core/utc_instant.h"

namespace veloxa {
namespace {

constexpr std::int64_t kNoon = 1772366400;  // 2026-03-01T12:00:00Z

TEST(UtcInstantTest, formats_with_the_fewest_fraction_digits_and_a_numeric_offset) {
  const struct {
    UtcInstant instant;
    const char* text;
  } cases[] = {
      {{kNoon, 0}, "2026-03-01T12:00:00+00:00"},
      {{kNoon, 250'000'000}, "2026-03-01T12:00:00.250+00:00"},
      {{kNoon, 123'000}, "2026-03-01T12:00:00.000123+00:00"},
      {{kNoon, 123'456'700}, "2026-03-01T12:00:00.123456700+00:00"},
      {{0, 0}, "1970-01-01T00:00:00+00:00"},
      {{-1, 500'000'000}, "1969-12-31T23:59:59.500+00:00"},
      {{-11644473600, 0}, "1601-01-01T00:00:00+00:00"},
      {{951782400, 0}, "2000-02-29T00:00:00+00:00"},
      {{253402300800, 0}, "+10000-01-01T00:00:00+00:00"},
  };
  // Fraction digits come in groups of three (250'000'000 ns gives .250, 123'000 gives .000123); -1
  // s plus 500'000'000 ns is half a second before the epoch, and years past 9999 take a leading +.
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.instant), c.text);
}

TEST(UtcInstantTest, parses_rfc3339_with_any_offset_and_refuses_other_dates) {
  EXPECT_EQ(parse_rfc3339("2021-06-01T10:00:00.000000Z"), (UtcInstant{1622541600, 0}));
  // The offset is taken away: 10:00 at +02:00 is 08:00 UTC, 7200 s earlier, while -01:30 adds 5400
  // s.
  EXPECT_EQ(parse_rfc3339("2021-06-01T10:00:00+02:00"), (UtcInstant{1622541600 - 7200, 0}));
  EXPECT_EQ(parse_rfc3339("2021-06-01 10:00:00.5-01:30"), (UtcInstant{1622541600 + 5400, 500'000'000}));
  EXPECT_EQ(parse_rfc3339("2021-06-01t10:00:00z"), (UtcInstant{1622541600, 0}));
  // Refused: a missing time or offset, February 30, hour 24, a dot without digits, a trailing
  // space and a one-digit month.
  for (const char* bad : {"June 2021", "", "2021-06-01", "2021-06-01T10:00:00", "2021-02-30T10:00:00Z",
                          "2021-06-01T24:00:00Z", "2021-06-01T10:00:00.Z", "2021-06-01T10:00:00Z ", "2021-6-01T10:00:00Z"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace veloxa
