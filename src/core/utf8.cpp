/*
 * Decodes, encodes and repairs UTF-8. decode_utf8_at reads one sequence, checking each
 * continuation byte against a range, which the lead byte narrows for the first one. On a mismatch
 * it reports U+FFFD together with the bytes consumed. decode_utf8 and utf8_lossy loop over it,
 * advancing by that length, and append_utf8 is the encoder that utf8_lossy uses to write the
 * replacement.
 */
#include "core/utf8.h"

namespace veloxa {

std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong two-byte forms, and F5 to FF no sequence at all, so they
  // fall to the one-byte replacement below.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // E0 needs A0 or more to avoid overlong forms, ED at most 9F to stay below the surrogates, F0
    // at least 90, and F4 at most 8F to stay within U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacementCharacter, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // k counts the lead and the continuation bytes accepted so far, so the next read starts at the
    // offending byte: E2 41 gives U+FFFD of length 1, then "A".
    if (i + k >= text.size()) return {kReplacementCharacter, k};
    const unsigned char b = byte(k);
    if (b < lo || b > hi) return {kReplacementCharacter, k};
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string decode_utf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto [cp, len] = decode_utf8_at(utf8, i);
    out += cp;
    i += len;
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto [cp, len] = decode_utf8_at(bytes, i);
    // A genuine U+FFFD in the input is copied as it is; only invalid sequences are written as the
    // replacement.
    if (cp == kReplacementCharacter && !(len == 3 && bytes.substr(i, 3) == "\xEF\xBF\xBD")) append_utf8(out, cp);
    else out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace veloxa
