/*
 * Appends timestamped lines to the application log and rotates it when opened: a log larger than
 * kMaxLogSize, or last written more than kMaxLogAgeSeconds ago, is emptied in place and starts
 * with a rotation entry. Each write opens and closes the file, so no handle is kept between calls.
 * Every tagged entry runs the rotation check before it is appended.
 */
#include "core/log_file.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/log_path.h"

namespace veloxa {
namespace {

// Converts the file clock's time to the system clock so that it compares with utc_now().
UtcInstant last_write_instant(std::filesystem::file_time_type time) {
  const auto sys = std::chrono::file_clock::to_sys(time);
  return utc_instant_from_nanoseconds(
      std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count());
}

bool older_than_max_age(UtcInstant last_write, UtcInstant now) {
  // A write time in the future never counts as old.
  if (last_write > now) return false;
  std::int64_t secs = now.seconds - last_write.seconds;
  std::int64_t nanos = static_cast<std::int64_t>(now.nanoseconds) - last_write.nanoseconds;
  // Borrows a second when the nanosecond part goes negative: 5.2 s minus 3.7 s gives 1 s and
  // 500000000 ns.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --secs;
  }
  // Old means strictly past the limit: exactly kMaxLogAgeSeconds with zero nanoseconds is kept.
  return secs > kMaxLogAgeSeconds || (secs == kMaxLogAgeSeconds && nanos > 0);
}

void append_entry(std::string_view tag, std::string_view text) {
  open_log_file();
  std::string entry = "[" + format_rfc3339(utc_now()) + "] [";
  entry += tag;
  entry += "] ";
  entry += text;
  append_log_line(entry);
}

}  // namespace

void append_log_line_at(const std::filesystem::path& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;
  // One write for the text and its line feed, so an entry reaches the file whole.
  std::string line(text);
  line += '\n';
  (void)std::fwrite(line.data(), 1, line.size(), file);
  (void)std::fclose(file);
}

void open_log_file_at(const std::filesystem::path& path, UtcInstant now) {
  // Opening for append creates a missing log before its size and age are read; a file that cannot
  // be opened or measured is left as it is.
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;
  (void)std::fclose(file);

  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return;

  const bool too_large = size > kMaxLogSize;
  const bool too_old = older_than_max_age(last_write_instant(written), now);
  if (!too_large && !too_old) return;

  // Emptied in place; a failed truncation still leaves the rotation entry.
  if (std::FILE* truncated = std::fopen(path.c_str(), "r+b")) {
    (void)std::fclose(truncated);
    // The file is emptied only when it opens for update; the resize error is not acted on.
    std::filesystem::resize_file(path, 0, ec);
  }
  // When both limits are passed, the entry names the size.
  append_log_line_at(path, "[" + format_rfc3339(utc_now()) + "] [LOG] Log rotated (" +
                               (too_large ? "size exceeded" : "time exceeded") + ")");
}

void append_log_line(std::string_view text) { append_log_line_at(log_file_path(), text); }

void open_log_file() { open_log_file_at(log_file_path(), utc_now()); }

// Written as "[time] [ERROR] kind : message".
void log_error(std::string_view kind, std::string_view message) {
  std::string text(kind);
  text += " : ";
  text += message;
  append_entry("ERROR", text);
}

void log_ffmpeg_command(std::string_view command_line) { append_entry("FFMPEG CMD", command_line); }

}  // namespace veloxa
