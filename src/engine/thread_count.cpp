/*
 * Turns a CPU limit in percent into an ffmpeg thread count, for a given processor count or for the
 * machine's logical processors.
 */
#include "engine/thread_count.h"

#include <algorithm>
#include <cmath>

#include "platform/system_info.h"

namespace veloxa::engine {

std::uint32_t thread_count(std::uint8_t cpu_limit, std::uint32_t processors) {
  // A limit of 0 counts as 1 percent, so on 8 processors it still gives ceil(0.08) = 1 thread.
  const unsigned percent = std::clamp<unsigned>(cpu_limit, 1u, 100u);
  const float share = static_cast<float>(percent) / 100.0f;
  const float wanted = std::ceil(share * static_cast<float>(processors));
  // A processor count near the 32-bit top rounds up to 2^32 as a float, which the cast could not
  // hold, so it saturates.
  const auto count = wanted >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(wanted);
  // With zero processors the floor of 1 is cut back to 0.
  return std::min(std::max(count, 1u), processors);
}

std::uint32_t thread_count(std::uint8_t cpu_limit) { return thread_count(cpu_limit, platform::logical_processor_count()); }

}  // namespace veloxa::engine
