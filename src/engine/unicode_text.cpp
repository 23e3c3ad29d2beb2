/*
 * Lowercases, classifies and trims UTF-8 text by Unicode rules through ICU, with an ASCII shortcut
 * for lowercasing. Trimming returns views into the caller's text, decoding characters with
 * decode_utf8_at and stepping back from the end to find where each character starts.
 */
#include "engine/unicode_text.h"

#include "core/utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace veloxa::engine {
namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string lowercase_full(std::string_view utf8) {
  // For pure ASCII, a byte-wise A-Z mapping gives the same result as ICU's root mapping and skips
  // the UTF-16 round trip.
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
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
    // When the decoded character does not end exactly at `end`, as with stray continuation bytes,
    // trimming stops there instead of cutting into the sequence.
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
  // The end is trimmed from what remains after the leading white space, so text that is all white
  // space gives an empty view.
  return trim_white_space_end(utf8.substr(begin));
}

}  // namespace veloxa::engine
