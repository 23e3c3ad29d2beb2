#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/system_error.h"

namespace veloxa {

// The numbered failure kinds that the interface translates into messages.
enum class ErrorCode : std::uint16_t {
  None = 0,
  Cancelled = 1,
  FolderNotFound = 2,
  NoVideoFiles = 3,
  Io = 4,
  FfmpegNotFound = 10,
  FfprobeNotFound = 11,
  FfmpegSpawnFailed = 12,
  FfprobeFailed = 13,
  FfmpegFailed = 14,
  InvalidFps = 20,
  InvalidNewDuration = 21,
  EmptyInputFile = 22,
  VideoQualityOutOfRange = 23,
  AudioBitrateInvalid = 24,
  ReadMetadataFailed = 25,
  PathTraversalDetected = 26,
  InvalidInputPath = 27,
  LicenseNotFound = 28,
};

// The one failure record of the back end: a code and an optional diagnostic text.
struct AppError {
  ErrorCode code = ErrorCode::None;
  std::optional<std::string> details;

  AppError() = default;
  explicit AppError(ErrorCode c) : code(c) {}
  AppError(ErrorCode c, std::string text) : code(c), details(std::move(text)) {}

  bool operator==(const AppError&) const = default;
};

// The code's name exactly as in the code table ("Io", "FfmpegNotFound", ...).
std::string_view error_code_name(ErrorCode code);

// The JSON object {"code":N,"details":text|null}, code first.
Json write_app_error(const AppError& error);

// Debug text: AppError { code: Io, details: Some("...") }.
std::string debug_app_error(const AppError& error);

// Text quoted and escaped as the debug form writes it.
std::string debug_quote(std::string_view text);

// The display text of an operating-system error: message + " (os error N)".
std::string os_error_text(int error_number);
std::string os_error_text(const SystemError& error);

// Code Io with the system error's display text.
AppError io_error_to_app_error(const SystemError& error);
// Code Io with a message of the program's own (for example "background task failed").
AppError io_error_to_app_error(std::string message);

}  // namespace veloxa
