#include "core/path_text.h"

namespace veloxa {
namespace {

constexpr char32_t kEscapeBase = 0xF700;

// Length of the valid UTF-8 sequence at bytes[i], or 0 when it is not one.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
  const std::size_t left = bytes.size() - i;
  const unsigned char b0 = b(0);
  if (b0 < 0x80) return 1;
  auto cont = [&](std::size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (b0 == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b(1) >= 0xA0) return 0;  // surrogates
    // Our own escape characters are escaped too, so that decoding is exact.
    if (b0 == 0xEF && b(1) == 0x9E) return 0;  // U+F780..U+F7BF
    if (b0 == 0xEF && b(1) == 0x9F) return 0;  // U+F7C0..U+F7FF
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (b0 == 0xF0 && b(1) < 0x90) return 0;
    if (b0 == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

void append_utf8(std::string& out, char32_t cp) {
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

std::string bytes_to_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = valid_sequence_length(bytes, i);
    if (n == 0) {
      append_utf8(out, kEscapeBase + static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string path_to_text(const std::filesystem::path& path) { return bytes_to_text(path.native()); }

std::filesystem::path text_to_path(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 == 0xEF && i + 2 < text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      const auto b2 = static_cast<unsigned char>(text[i + 2]);
      if ((b1 == 0x9E || b1 == 0x9F) && (b2 & 0xC0) == 0x80) {
        const char32_t cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (static_cast<char32_t>(b1 & 0x3F) << 6) | (b2 & 0x3F);
        bytes += static_cast<char>(cp - kEscapeBase);
        i += 3;
        continue;
      }
    }
    bytes += text[i];
    ++i;
  }
  return std::filesystem::path(std::move(bytes));
}

}  // namespace veloxa
