#pragma once

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "core/system_error.h"

namespace veloxa::platform {

// The error of the system call that just failed: its name, what it concerned, and errno
// (read first, before anything else can change it).
inline SystemError last_error(std::string_view operation, const std::filesystem::path& path = {}) {
  const int error_number = errno;
  return {.operation = operation, .path = path, .error_number = error_number};
}

}  // namespace veloxa::platform
