/*
 * Reads the online processor count and environment variables through POSIX and C library calls.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/system_info.h"

namespace veloxa::platform {

std::uint32_t logical_processor_count() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure; both that and a count of 0 become 1.
  return n > 0 ? static_cast<std::uint32_t>(n) : 1u;
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace veloxa::platform
