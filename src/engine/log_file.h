#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/utc_instant.h"

namespace veloxa::engine {

// The diagnostic log: one entry per ffmpeg command line and per failure of a
// conversion. Best effort throughout: nothing here reports a failure. A symbolic link or
// anything but a regular file at the log's name (a named pipe, say) is never followed,
// written or waited on: the program then runs without a log and says so once on its
// standard error.

inline constexpr std::uintmax_t kMaxLogSize = 10 * 1024 * 1024;
inline constexpr std::int64_t kMaxLogAgeSeconds = 7 * 24 * 3600;

// Appends the text and a line feed to the log. The text stays one line: its control
// characters are written escaped (a line feed as \n, and so on).
void append_log_line(std::string_view text);

// Makes sure the log exists and empties it in place when it is larger than 10 MiB or
// was last written more than seven days ago, leaving a "[LOG] Log rotated" entry.
void open_log_file();

// open_log_file, then "[<time>] [ERROR] <kind> : <message>".
void log_error(std::string_view kind, std::string_view message);

// open_log_file, then "[<time>] [FFMPEG CMD] <command line>".
void log_ffmpeg_command(std::string_view command_line);

// The same steps on a given file at a given time, so rotation can be tested.
void append_log_line_at(const std::filesystem::path& path, std::string_view text);
void open_log_file_at(const std::filesystem::path& path, UtcInstant now);

}  // namespace veloxa::engine
