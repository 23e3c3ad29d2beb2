#pragma once

#include <cstdint>

namespace veloxa::platform {

// The number of online logical processors (at least 1).
std::uint32_t logical_processor_count();

}  // namespace veloxa::platform
