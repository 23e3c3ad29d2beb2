/*
 * Tests the log file's rotation and writing rules against a real file in a scratch folder.
 * open_log_file_at takes an explicit instant, so age checks compare against kNow rather than the
 * clock. It keeps the file, creates it empty, or replaces it with a rotation notice, and
 * append_log_line_at then adds one escaped line. The fixture sets size and last-write time
 * directly, and later tests plant pipes and links at the log's name to check that neither call
 * follows or blocks on them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>

#include "engine/log_file.h"
#include "platform/file_system.h"
#include "scratch_folder.h"

namespace veloxa::engine {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;

class LogFileTest : public ::testing::Test {
 protected:
  void write_bytes(std::uintmax_t size) {
    std::ofstream out(path_, std::ios::binary);
    out << std::string(size, 'x');
  }
  // Sets the file's last-write time and returns it as an instant.
  UtcInstant set_written(UtcInstant when) {
    // Builds a system_clock point from whole seconds plus nanoseconds cast to the clock's own
    // duration, then converts it to file_clock for last_write_time.
    const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(when.seconds)) +
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(when.nanoseconds));
    fs::last_write_time(path_, std::chrono::file_clock::from_sys(sys));
    return when;
  }
  std::string content() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  const ScratchFolder dir_;
  const fs::path path_ = dir_ / "log";
};

// A fixed instant with a half-second part, so the age tests can shift the file's time by a single
// nanosecond around the limit.
constexpr UtcInstant kNow{1772366400, 500'000'000};

TEST_F(LogFileTest, size_limit_rotates_only_above_ten_mebibytes) {
  // Exactly kMaxLogSize bytes is kept; one byte more triggers rotation.
  write_bytes(kMaxLogSize);
  set_written(kNow);
  open_log_file_at(path_, kNow);
  EXPECT_EQ(fs::file_size(path_), kMaxLogSize);

  write_bytes(kMaxLogSize + 1);
  set_written(kNow);
  open_log_file_at(path_, kNow);
  append_log_line_at(path_, "next entry");
  const std::string text = content();
  EXPECT_TRUE(text.starts_with("[")) << text.substr(0, 80);
  // After rotation the file holds only a bracketed time stamp, the rotation notice and the new
  // line, hence the short size bound.
  EXPECT_NE(text.find("] [LOG] Log rotated (size exceeded)\nnext entry\n"), std::string::npos) << text;
  EXPECT_LT(text.size(), 200u);
}

TEST_F(LogFileTest, age_limit_rotates_only_past_seven_days) {
  write_bytes(10);
  // A file exactly kMaxLogAgeSeconds old is kept; one nanosecond older is rotated.
  set_written({kNow.seconds - kMaxLogAgeSeconds, kNow.nanoseconds});
  open_log_file_at(path_, kNow);
  EXPECT_EQ(content(), std::string(10, 'x'));

  set_written({kNow.seconds - kMaxLogAgeSeconds, kNow.nanoseconds - 1});
  open_log_file_at(path_, kNow);
  EXPECT_NE(content().find("[LOG] Log rotated (time exceeded)"), std::string::npos);
}

TEST_F(LogFileTest, too_large_and_too_old_names_the_size_and_future_dates_rotate_by_size_only) {
  write_bytes(kMaxLogSize + 1);
  // Both limits are exceeded here, yet only the size reason is written.
  set_written({kNow.seconds - 30 * 86400, 0});
  open_log_file_at(path_, kNow);
  const std::string both = content();
  EXPECT_NE(both.find("(size exceeded)"), std::string::npos);
  EXPECT_EQ(both.find("(time exceeded)"), std::string::npos);

  write_bytes(10);
  // A write time in the future is not treated as old, so the small file is left as it is.
  set_written({kNow.seconds + 30 * 86400, 0});
  open_log_file_at(path_, kNow);
  EXPECT_EQ(content(), std::string(10, 'x'));
}

TEST_F(LogFileTest, a_missing_folder_is_ignored_and_a_missing_file_is_created_empty) {
  // The missing folders are not created. Neither call returns anything to check, so the test only
  // confirms that nothing appeared.
  open_log_file_at(dir_ / "no" / "such" / "log", kNow);
  append_log_line_at(dir_ / "no" / "such" / "log", "lost");
  EXPECT_FALSE(fs::exists(dir_ / "no"));

  open_log_file_at(path_, kNow);
  ASSERT_TRUE(fs::exists(path_));
  EXPECT_EQ(fs::file_size(path_), 0u);
  append_log_line_at(path_, "entry");
  EXPECT_EQ(content(), "entry\n");
}

// Runs `steps` on a thread of their own; false when they have not ended after a few
// seconds (they are then let go by a reader opened on the named pipe at `pipe`).
bool ends_in_time(const std::function<void()>& steps, const fs::path& pipe) {
  // launch::async gives the steps their own thread. The returned future waits for that thread when
  // destroyed, so a stuck call has to be freed before returning.
  auto done = std::async(std::launch::async, steps);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
  // Opening the read end of the FIFO lets a writer blocked in opening it carry on, so done.wait()
  // can return.
  const platform::Descriptor reader(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  done.wait();
  return false;
}

TEST_F(LogFileTest, a_link_or_a_named_pipe_at_the_logs_name_is_never_followed_written_or_waited_on) {
  enum class Planted { PipeWithoutReader, PipeWithReader, LinkToOldFile, LinkToNothing };
  const struct {
    const char* name;
    Planted planted;
  } cases[] = {
      {"a named pipe without a reader", Planted::PipeWithoutReader},
      {"a named pipe with a reader", Planted::PipeWithReader},
      {"a link to a file past the log's age limit", Planted::LinkToOldFile},
      {"a link to nothing", Planted::LinkToNothing},
  };
  const fs::path target = dir_ / "elsewhere";
  const auto month_before = std::chrono::file_clock::from_sys(
      std::chrono::system_clock::time_point(std::chrono::seconds(kNow.seconds - 30 * 86400)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    fs::remove(target);
    platform::Descriptor reader;
    if (c.planted == Planted::PipeWithoutReader || c.planted == Planted::PipeWithReader) {
      // With no reader attached, a plain open of this FIFO for writing would block, which
      // ends_in_time would catch.
      ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
      if (c.planted == Planted::PipeWithReader)
        reader = platform::Descriptor(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    } else {
      if (c.planted == Planted::LinkToOldFile) {
        std::ofstream(target, std::ios::binary) << "kept\n";
        // The target is made older than the age limit, so following the link would rotate and
        // overwrite it.
        fs::last_write_time(target, month_before);
      }
      fs::create_symlink(target, path_);
    }
    // Saved before the calls, so the test can check that the planted entry itself was not
    // replaced.
    const auto planted = fs::symlink_status(path_).type();

    EXPECT_TRUE(ends_in_time(
        [&] {
          open_log_file_at(path_, kNow);
          append_log_line_at(path_, "entry");
        },
        path_));
    EXPECT_EQ(fs::symlink_status(path_).type(), planted);
    if (reader) {
      char byte = 0;
      // With nothing written, a non-blocking read returns 0 or -1; a positive count means the
      // entry reached the pipe.
      EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "the entry went into the pipe";
    }
    if (c.planted == Planted::LinkToOldFile) {
      std::ifstream in(target, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept\n");
      // Both the content and the write time of the link's target must be unchanged.
      EXPECT_EQ(fs::last_write_time(target), month_before);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "a file was made through the link";
    }
  }
}

// One entry is one line: a message's control characters are written escaped, so text
// after a line feed cannot pass for an entry of its own; other text is written as it is.
TEST_F(LogFileTest, control_characters_in_an_entry_are_written_escaped) {
  const struct {
    const char* name;
    std::string text;
    std::string written;
  } cases[] = {
      {"a forged entry after a line feed", "cmd creation_time=x\n[2026-01-01T00:00:00+00:00] [ERROR] Forged : entry",
       "cmd creation_time=x\\n[2026-01-01T00:00:00+00:00] [ERROR] Forged : entry"},
      {"carriage return, tab and crlf", "a\rb\tc\r\nd", "a\\rb\\tc\\r\\nd"},
      {"other C0 controls and DEL", std::string("nul\0esc\x1b[31mbell\x07" "del\x7f", 21),
       "nul\\x00esc\\x1b[31mbell\\x07del\\x7f"},
      {"C1 controls (NEL, CSI)", "a\u0085b\u009bc", "a\\u{85}b\\u{9b}c"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a\\u{2028}b\\u{2029}c"},
      {"backslashes, quotes and other text stay", "C:\\dir\\n 'é' \u00a0 \u2027 \U0001F600 \xff",
       "C:\\dir\\n 'é' \u00a0 \u2027 \U0001F600 \xff"},
  };
  for (const auto& c : cases) {
    // Removed first, so each case is written into a fresh file and compared whole.
    fs::remove(path_);
    append_log_line_at(path_, c.text);
    EXPECT_EQ(content(), c.written + "\n") << c.name;
  }
}

}  // namespace
}  // namespace veloxa::engine
