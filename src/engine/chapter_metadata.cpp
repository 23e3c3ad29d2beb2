#include "engine/chapter_metadata.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace veloxa::engine {
namespace {

// The document's clock: microseconds, far finer than any chapter mark needs.
constexpr double kTicksPerSecond = 1e6;
// The latest time a chapter mark may have, some 31 years: far beyond any video, and
// within what every output container holds (Matroska counts chapter times in
// nanoseconds, which a 64-bit count holds up to some 292 years).
constexpr double kLastChapterSecond = 1e9;

// A time moved as the video's timestamps are, in seconds, within 0..kLastChapterSecond.
double scaled_seconds(double seconds, double source_start, double speed) {
  const double scaled = (seconds - source_start) * speed;
  if (std::isnan(scaled)) return 0.0;
  return std::clamp(scaled, 0.0, kLastChapterSecond);
}

std::string ticks(double seconds) {
  return std::to_string(static_cast<std::int64_t>(std::round(seconds * kTicksPerSecond)));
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

// One "key=value" line. ffmpeg's reader takes a line end right after a backslash as part
// of the line, even when that backslash is itself escaped, so a value ending in a
// backslash would swallow the next line ("[CHAPTER]" among them): such a line ends in a
// NUL, which ends the text ffmpeg reads from the line, before its line feed.
std::string tag_line(const std::string& key, const std::string& value) {
  std::string line = escaped(key) + "=" + escaped(value);
  if (line.ends_with('\\')) line += '\0';
  return line + "\n";
}

}  // namespace

std::string scaled_chapter_metadata(const std::vector<Chapter>& chapters, double source_start, double speed) {
  std::string text = ";FFMETADATA1\n";
  for (const Chapter& chapter : chapters) {
    const double start = scaled_seconds(chapter.start, source_start, speed);
    // A mark that starts beyond the latest time is left out.
    if (start >= kLastChapterSecond) continue;
    text += "[CHAPTER]\nTIMEBASE=1/1000000\n";
    text += "START=" + ticks(start) + "\n";
    text += "END=" + ticks(scaled_seconds(chapter.end, source_start, speed)) + "\n";
    for (const auto& [key, value] : chapter.tags)
      if (writable(key, value)) text += tag_line(key, value);
  }
  return text;
}

}  // namespace veloxa::engine
