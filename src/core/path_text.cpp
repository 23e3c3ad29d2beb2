#include "core/path_text.h"

#include "core/utf8.h"

namespace veloxa {
namespace {

constexpr char32_t kEscapeBase = 0xF700;

bool is_escape_character(char32_t cp) { return cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF; }

// Length of the valid UTF-8 sequence at bytes[i], or 0 when it is not one. Our own
// escape characters count as invalid too, so that they are escaped and decoding is exact.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t i) {
  const auto [cp, length] = decode_utf8_at(bytes, i);
  if (cp == kReplacementCharacter && bytes.substr(i, length) != "\xEF\xBF\xBD") return 0;
  if (is_escape_character(cp)) return 0;
  return length;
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
    const auto [cp, length] = decode_utf8_at(text, i);
    if (is_escape_character(cp)) bytes += static_cast<char>(cp - kEscapeBase);
    else bytes.append(text.substr(i, length));
    i += length;
  }
  return std::filesystem::path(std::move(bytes));
}

}  // namespace veloxa
