#include "engine/chapter_metadata.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace veloxa::engine {
namespace {

// The document's clock: microseconds, far finer than any chapter mark needs.
constexpr double kTicksPerSecond = 1e6;
// Beyond this many ticks a time cannot be written as a 64-bit count.
constexpr double kLastTick = 9.0e18;

std::string scaled_ticks(double seconds, double source_start, double speed) {
  const double ticks = (seconds - source_start) * speed * kTicksPerSecond;
  if (std::isnan(ticks)) return "0";
  return std::to_string(static_cast<std::int64_t>(std::round(std::clamp(ticks, 0.0, kLastTick))));
}

// The ffmetadata escape: a backslash before "=", ";", "#" and "\", before both line
// ends that ffmpeg's reader knows ("\n" and "\r"), and before "[", which opens a section
// such as "[CHAPTER]" at the start of a line.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (std::string_view("=;#\\\n\r[").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A tag that can be written: a key, and no NUL, which ends a line for ffmpeg's reader.
bool writable(const std::string& key, const std::string& value) {
  return !key.empty() && key.find('\0') == std::string::npos && value.find('\0') == std::string::npos;
}

}  // namespace

std::string scaled_chapter_metadata(const std::vector<Chapter>& chapters, double source_start, double speed) {
  std::string text = ";FFMETADATA1\n";
  for (const Chapter& chapter : chapters) {
    text += "[CHAPTER]\nTIMEBASE=1/1000000\n";
    text += "START=" + scaled_ticks(chapter.start, source_start, speed) + "\n";
    text += "END=" + scaled_ticks(chapter.end, source_start, speed) + "\n";
    for (const auto& [key, value] : chapter.tags)
      if (writable(key, value)) text += escaped(key) + "=" + escaped(value) + "\n";
  }
  return text;
}

}  // namespace veloxa::engine
