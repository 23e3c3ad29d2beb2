#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veloxa::platform {

// The number of online logical processors (at least 1).
std::uint32_t logical_processor_count();

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

}  // namespace veloxa::platform
