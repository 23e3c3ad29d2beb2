#include "engine/log_file.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "core/path_text.h"
#include "engine/log_path.h"
#include "platform/file_system.h"

namespace veloxa::engine {
namespace {

bool older_than_max_age(UtcInstant last_write, UtcInstant now) {
  if (last_write > now) return false;
  std::int64_t secs = now.seconds - last_write.seconds;
  std::int64_t nanos = static_cast<std::int64_t>(now.nanoseconds) - last_write.nanoseconds;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --secs;
  }
  return secs > kMaxLogAgeSeconds || (secs == kMaxLogAgeSeconds && nanos > 0);
}

// One entry is one line: a line feed, carriage return or other control character in a
// message (a media tag, a file name, ffmpeg's error lines) would otherwise end the entry
// and let the rest pass for an entry of its own. They are written as \n, \r, \t,
// \xNN (other C0 controls and DEL) and \u{NN} (C1 controls), and so are the Unicode
// line and paragraph separators, which some viewers break lines at. A backslash stays as
// it is: nobody parses the log back, and paths and commands stay readable.
std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char code[16];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = [&](std::size_t ahead) {
      return i + ahead < text.size() ? static_cast<unsigned char>(text[i + ahead]) : 0;
    };
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      out += code;
    } else if (byte == 0xc2 && next(1) >= 0x80 && next(1) <= 0x9f) {  // U+0080..U+009F
      std::snprintf(code, sizeof code, "\\u{%x}", next(1));
      out += code;
      i += 1;
    } else if (byte == 0xe2 && next(1) == 0x80 && (next(2) == 0xa8 || next(2) == 0xa9)) {  // U+2028, U+2029
      out += next(2) == 0xa8 ? "\\u{2028}" : "\\u{2029}";
      i += 2;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// The text as one line of the log, with its line feed.
std::string log_line(std::string_view text) {
  std::string line = escape_controls(text);
  line += '\n';
  return line;
}

void report_log_refused(const std::filesystem::path& path) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  const std::string line =
      "log file " + path_to_text(path) + " is a symbolic link or not a regular file; running without a log\n";
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

// The log, opened for one operation. A symbolic link or anything but a regular file at
// its name is never followed or written: a link could lead the entries, and the emptying
// at rotation, into a file of the user's, and a named pipe would hold the conversion that
// logs. The program then runs without a log, and says so once on its error output.
std::optional<platform::AppendFile> open_log(const std::filesystem::path& path) {
  auto file = platform::AppendFile::open(path);
  if (file) return std::move(file).value();
  if (file.error().is(std::errc::too_many_symbolic_link_levels) || file.error().is(std::errc::invalid_argument))
    report_log_refused(path);
  return std::nullopt;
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
  // One write for the text and its line feed, so an entry reaches the file whole.
  if (const auto file = open_log(path)) (void)file->append(log_line(text));
}

void open_log_file_at(const std::filesystem::path& path, UtcInstant now) {
  const auto file = open_log(path);
  if (!file) return;
  const auto metadata = file->metadata();
  if (!metadata) return;

  const bool too_large = metadata->size > kMaxLogSize;
  const bool too_old = older_than_max_age(metadata->modified, now);
  if (!too_large && !too_old) return;

  // Emptied in place; a failed truncation still leaves the rotation entry.
  (void)file->empty();
  (void)file->append(log_line("[" + format_rfc3339(utc_now()) + "] [LOG] Log rotated (" +
                              (too_large ? "size exceeded" : "time exceeded") + ")"));
}

void append_log_line(std::string_view text) { append_log_line_at(log_file_path(), text); }

void open_log_file() { open_log_file_at(log_file_path(), utc_now()); }

void log_error(std::string_view kind, std::string_view message) {
  std::string text(kind);
  text += " : ";
  text += message;
  append_entry("ERROR", text);
}

void log_ffmpeg_command(std::string_view command_line) { append_entry("FFMPEG CMD", command_line); }

}  // namespace veloxa::engine
