#pragma once

// The memory a process has taken, for the tests that bound it, and whether this build
// runs under AddressSanitizer, whose shadow memory and quarantine of freed blocks make
// such a bound meaningless.

#include <cstddef>
#include <cstdint>
#include <string>

#include "scratch_folder.h"

namespace veloxa::test_support {

// GCC and clang tell it differently.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// The peak resident memory of a process so far, in bytes, from /proc; SIZE_MAX when it
// cannot be read.
inline std::size_t peak_memory_bytes(int pid) {
  const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
  const auto peak = status.find("VmHWM:");
  return peak == std::string::npos ? SIZE_MAX : std::stoull(status.substr(peak + 6)) * 1024;
}

}  // namespace veloxa::test_support
