/*
 * Turns AppError values into the forms the rest of the program shows: a code name, a JSON object
 * for the page, and a debug string whose details are quoted with escapes. It also builds the Io
 * errors that carry an operating-system message or a text of the program's own.
 */
#include "core/app_error.h"

#include "core/utf8.h"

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
  // Reached only for a value outside the listed codes, such as one cast from a bare number; it
  // reads as None.
  return "None";
}

Json write_app_error(const AppError& error) {
  Json out = Json::object();
  out["code"] = static_cast<std::uint16_t>(error.code);
  // Absent details are written as null, not as an empty string.
  out["details"] = error.details ? Json(*error.details) : Json(nullptr);
  return out;
}

namespace {

bool is_printable(char32_t cp) {
  // C0 and C1 control characters are unprintable; the next test adds the soft hyphen, the
  // zero-width and direction marks, the line and paragraph separators, the invisible format
  // characters and the byte order mark.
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
    const auto [cp, length] = decode_utf8_at(text, i);
    const std::size_t start = i;
    i += length;
    switch (cp) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (cp == kReplacementCharacter) {
      append_utf8(out, cp);  // also what an invalid sequence reads as
    } else if (is_printable(cp)) {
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
  // The number is appended in every case, so error 2 ends with " (os error 2)" after the library's
  // message.
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const SystemError& error) { return os_error_text(error.error_number); }

// Both overloads put their text into details under code Io.
AppError io_error_to_app_error(const SystemError& error) { return {ErrorCode::Io, os_error_text(error)}; }

AppError io_error_to_app_error(std::string message) { return {ErrorCode::Io, std::move(message)}; }

}  // namespace veloxa
