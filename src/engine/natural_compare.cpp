#include "engine/natural_compare.h"

#include "core/unicode_text.h"
#include "core/utf8.h"

namespace veloxa::engine {
namespace {

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Compares the digit runs that start at a[i] and b[j] by value and moves both indexes
// past them. Values of any length compare exactly: leading zeros are skipped, then the
// longer run is the larger number, then the digits decide.
std::weak_ordering compare_digit_runs(std::u32string_view a, std::size_t& i, std::u32string_view b, std::size_t& j) {
  const auto run = [](std::u32string_view s, std::size_t& k) {
    while (k < s.size() && s[k] == U'0') ++k;
    const std::size_t start = k;
    while (k < s.size() && is_digit(s[k])) ++k;
    return s.substr(start, k - start);
  };
  const auto da = run(a, i);
  const auto db = run(b, j);
  if (da.size() != db.size()) return da.size() <=> db.size();
  const int c = da.compare(db);
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

}  // namespace

std::u32string natural_key(std::string_view name) { return decode_utf8(lowercase_full(name)); }

std::weak_ordering compare_natural_keys(std::u32string_view a, std::u32string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    if (i == a.size() || j == b.size()) {
      if (i == a.size() && j == b.size()) return std::weak_ordering::equivalent;
      return i == a.size() ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    if (is_digit(a[i]) && is_digit(b[j])) {
      const auto order = compare_digit_runs(a, i, b, j);
      if (order != 0) return order;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? std::weak_ordering::less : std::weak_ordering::greater;
    ++i;
    ++j;
  }
}

std::weak_ordering natural_compare(std::string_view a, std::string_view b) {
  return compare_natural_keys(natural_key(a), natural_key(b));
}

}  // namespace veloxa::engine
