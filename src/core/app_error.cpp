#include "core/app_error.h"

#include <cstdio>
#include <cstring>

namespace veloxa {

std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::None: return "None";
    case ErrorCode::Cancelled: return "Cancelled";
    case ErrorCode::FolderNotFound: return "FolderNotFound";
    case ErrorCode::NoVideoFiles: return "NoVideoFiles";
    case ErrorCode::Io: return "Io";
    case ErrorCode::FfmpegNotFound: return "FfmpegNotFound";
    case ErrorCode::FfprobeNotFound: return "FfprobeNotFound";
    case ErrorCode::FfmpegSpawnFailed: return "FfmpegSpawnFailed";
    case ErrorCode::FfprobeFailed: return "FfprobeFailed";
    case ErrorCode::FfmpegFailed: return "FfmpegFailed";
    case ErrorCode::InvalidFps: return "InvalidFps";
    case ErrorCode::InvalidNewDuration: return "InvalidNewDuration";
    case ErrorCode::EmptyInputFile: return "EmptyInputFile";
    case ErrorCode::VideoQualityOutOfRange: return "VideoQualityOutOfRange";
    case ErrorCode::AudioBitrateInvalid: return "AudioBitrateInvalid";
    case ErrorCode::ReadMetadataFailed: return "ReadMetadataFailed";
    case ErrorCode::PathTraversalDetected: return "PathTraversalDetected";
    case ErrorCode::InvalidInputPath: return "InvalidInputPath";
    case ErrorCode::LicenseNotFound: return "LicenseNotFound";
  }
  return "None";
}

Json write_app_error(const AppError& error) {
  Json out = Json::object();
  out["code"] = static_cast<std::uint16_t>(error.code);
  out["details"] = error.details ? Json(*error.details) : Json(nullptr);
  return out;
}

namespace {

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i.
// An invalid byte is returned as itself (as U+FFFD would hide what was there).
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  auto continuation = [&](std::size_t k) {
    return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
  };
  auto cont = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && continuation(1)) {
    char32_t cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
    i += 2;
    return cp;
  }
  if ((b0 & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
    char32_t cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      i += 3;
      return cp;
    }
  }
  if ((b0 & 0xF8) == 0xF0 && continuation(1) && continuation(2) && continuation(3)) {
    char32_t cp = (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      i += 4;
      return cp;
    }
  }
  ++i;
  return 0xFFFD;
}

bool is_printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  if (cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
      (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB))
    return false;
  return true;
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    switch (cp) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (is_printable(cp)) {
      out.append(text.substr(start, i - start));
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    }
  }
  out += '"';
  return out;
}

std::string debug_app_error(const AppError& error) {
  std::string out = "AppError { code: ";
  out += error_code_name(error.code);
  out += ", details: ";
  out += error.details ? "Some(" + debug_quote(*error.details) + ")" : std::string("None");
  out += " }";
  return out;
}

std::string os_error_text(int error_number) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not be buf.
  const char* message = strerror_r(error_number, buf, sizeof buf);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return os_error_text(error.value());
  return error.message();
}

AppError io_error_to_app_error(const std::error_code& error) { return {ErrorCode::Io, os_error_text(error)}; }

AppError io_error_to_app_error(std::string message) { return {ErrorCode::Io, std::move(message)}; }

}  // namespace veloxa
