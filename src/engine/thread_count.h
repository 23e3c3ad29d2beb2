#pragma once

#include <cstdint>

namespace veloxa::engine {

// ffmpeg's -threads for a CPU limit in percent of the logical processors: the share
// rounded up, at least 1 and at most all of them. The arithmetic is in 32-bit floats on
// purpose (28 % of 25 processors gives 7, not 8).
std::uint32_t thread_count(std::uint8_t cpu_limit, std::uint32_t processors);
std::uint32_t thread_count(std::uint8_t cpu_limit);

}  // namespace veloxa::engine
