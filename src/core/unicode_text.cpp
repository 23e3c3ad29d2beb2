/*
 * Lower-cases and trims text. Pure ASCII goes through a per-byte A–Z mapping and anything else
 * through ICU's root-locale lower-casing. Trimming decodes UTF-8 with decode_utf8_at and tests
 * each code point against ICU's White_Space property. trim_white_space strips the front going
 * forward, then hands the rest to trim_white_space_end, which walks backward one character at a
 * time. Both trims return views into the caller's text, valid only as long as it is.
 */
#include "core/unicode_text.h"

#include "core/utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace veloxa {
namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lowercase_full(std::string_view utf8) {
  // ASCII text skips the ICU round trip, because its full lower case equals the A–Z mapping.
  if (is_ascii(utf8)) return ascii_lowercase(utf8);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; }

std::string_view trim_white_space_end(std::string_view utf8) {
  std::size_t end = utf8.size();
  while (end > 0) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    const auto [cp, len] = decode_utf8_at(utf8, start);
    // A character is stripped only when its decoded sequence ends exactly at end; an invalid or
    // truncated tail stops the trim, so stray bytes stay.
    if (start + len != end || !is_white_space(cp)) break;
    end = start;
  }
  return utf8.substr(0, end);
}

std::string_view trim_white_space(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    const auto [cp, len] = decode_utf8_at(utf8, begin);
    if (!is_white_space(cp)) break;
    begin += len;
  }
  return trim_white_space_end(utf8.substr(begin));
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace veloxa
