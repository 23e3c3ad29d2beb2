/*
 * Converts between UtcInstant and RFC 3339 text. Formatting splits the seconds into days and
 * seconds of the day with floored division, turns the days into a civil date with civil_from_days,
 * and prints the date, the time and the shortest exact fraction. Parsing checks each field at its
 * fixed position, including the day against days_in_month, then folds the local date and time back
 * through days_from_civil and subtracts the offset. For years 0000 to 9999, a formatted instant
 * parses back to the same value.
 */
#include "core/utc_instant.h"

#include <chrono>
#include <cstdio>

namespace veloxa {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (the well-known era-based conversion).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Makes the year begin in March, so the leap day falls at its end: January and February count as
  // months 10 and 11 of the year before.
  y -= m <= 2 ? 1 : 0;
  // Floored division into 400-year eras; subtracting 399 rounds negative years down, so y = -1
  // gives era -1.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: March 1 gives (0 + 2) / 5 + 0 = 0, and January 1 (shifted month
  // 10) gives 1532 / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant is the day count from 0000-03-01 to 1970-01-01: for 1970-01-01, era 4 and day of
  // era 135080 sum to 719468, giving 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(std::int64_t z) {
  z += 719468;
  // The same floored era split, on days now counted from 0000-03-01.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days of each 4-, 100- and 400-year cycle within the era before dividing by
  // 365.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Months 1 and 2 belong to the next civil year, undoing the March shift.
  return {m <= 2 ? y + 1 : y, m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12; parse_rfc3339 checks this before calling.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n ASCII digits at text[pos].
std::optional<unsigned> digits(std::string_view text, std::size_t pos, std::size_t n) {
  // Running past the text fails instead of reading fewer digits, so each field is exactly n
  // digits.
  if (pos + n > text.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

}  // namespace

UtcInstant utc_now() {
  return utc_instant_from_nanoseconds(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

UtcInstant utc_instant_from_nanoseconds(std::int64_t ns) {
  std::int64_t s = ns / 1'000'000'000;
  std::int64_t rem = ns % 1'000'000'000;
  // Division truncates toward zero, so a negative count with a remainder borrows a second: -1 ns
  // becomes seconds -1 and nanoseconds 999999999.
  if (rem < 0) {
    rem += 1'000'000'000;
    --s;
  }
  return {s, static_cast<std::uint32_t>(rem)};
}

std::string format_rfc3339(UtcInstant instant) {
  std::int64_t days = instant.seconds / kSecondsPerDay;
  std::int64_t secs = instant.seconds % kSecondsPerDay;
  // The same floor for days: seconds -1 becomes day -1 at second 86399, that is
  // 1969-12-31T23:59:59.
  if (secs < 0) {
    secs += kSecondsPerDay;
    --days;
  }
  const Civil date = civil_from_days(days);
  char buf[96];
  // Years past 9999 get a leading plus and all their digits.
  const char* year_format = date.year > 9999 ? "+%lld" : "%04lld";
  int n = std::snprintf(buf, sizeof buf, year_format, static_cast<long long>(date.year));
  n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "-%02u-%02uT%02d:%02d:%02d", date.month, date.day,
                     static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  const std::uint32_t ns = instant.nanoseconds;
  if (ns != 0) {
    // 123000000 ns prints .123, 123456000 prints .123456, and any other value all nine digits.
    if (ns % 1'000'000 == 0) n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ".%03u", ns / 1'000'000);
    else if (ns % 1'000 == 0) n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ".%06u", ns / 1'000);
    else n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ".%09u", ns);
  }
  std::string out(buf, static_cast<std::size_t>(n));
  out += "+00:00";
  return out;
}

std::optional<UtcInstant> parse_rfc3339(std::string_view text) {
  // YYYY-MM-DD
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  // digits already fails on short text; the size test adds the need for the separator at index 10.
  if (!year || !month || !day || text.size() < 11 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  // hh:mm:ss
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!hour || !minute || !second || text.size() < 20 || text[13] != ':' || text[16] != ':') return std::nullopt;
  // Second 60 is accepted for a leap second, handled below.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    std::uint32_t scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Each digit is weighted by a falling power of ten; from the tenth digit on, scale is 0, so
      // extra digits are consumed but add nothing.
      nanos += static_cast<std::uint32_t>(text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  // An offset or Z is required; text that ends after the time is refused.
  if (pos >= text.size()) return std::nullopt;
  std::int64_t offset = 0;
  const char sign = text[pos];
  if (sign == 'Z' || sign == 'z') {
    ++pos;
  } else if (sign == '+' || sign == '-') {
    const auto oh = digits(text, pos + 1, 2);
    const auto om = digits(text, pos + 4, 2);
    if (!oh || !om || text.size() < pos + 6 || text[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    // +05:30 gives 19800 seconds, which is subtracted below, so 12:00+05:30 becomes 06:30 UTC.
    offset = (static_cast<std::int64_t>(*oh) * 3600 + *om * 60) * (sign == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // A leap second (:60) is read as the last nanosecond of the minute's 59th second.
  unsigned sec = *second;
  if (sec == 60) {
    sec = 59;
    nanos = 999'999'999;
  }
  const std::int64_t local = days_from_civil(*year, *month, *day) * kSecondsPerDay +
                             static_cast<std::int64_t>(*hour) * 3600 + *minute * 60 + sec;
  return UtcInstant{local - offset, nanos};
}

}  // namespace veloxa
