/*
 * Covers progress reading from ffmpeg lines. split_progress_line splits key=value, and
 * ProgressState.update turns frame and time values into a percentage that only rises.
 * emit_progress sends it as an event, and StderrTail keeps the last error lines plus a few reports
 * found anywhere. feed chains the first two steps for one line.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>
#include <vector>

#include "engine/progress_tracker.h"

namespace veloxa::engine {
namespace {

// Gives none for a line that does not split; otherwise it gives what update returns, which is a
// new percentage or none when there is no rise.
std::optional<float> feed(ProgressState& state, std::string_view line) {
  const auto pair = split_progress_line(line);
  if (!pair) return std::nullopt;
  return state.update(pair->first, pair->second);
}

TEST(ProgressTrackerTest, percentage_rises_only_and_stops_below_100) {
  // Here there are 1000 frames and a 40-second duration. frame=500 gives 50; then 10 s is 25 %,
  // and since the lower known ratio counts, nothing rises and 50 stays.
  ProgressState state(1000, 40.0);
  EXPECT_FALSE(feed(state, "bitrate=100kbits/s"));  // nothing known yet
  EXPECT_EQ(feed(state, "frame=500"), 50.0f);
  EXPECT_FALSE(feed(state, "out_time_us=10000000"));  // 25 % lags behind: not a rise
  EXPECT_EQ(state.last_percent(), 50.0f);
  ProgressState done(1000, 1e9);
  EXPECT_FALSE(feed(done, "out_time_us=0"));
  EXPECT_EQ(feed(done, "frame=1000"), std::nullopt);  // the time ratio 0 holds it down
  ProgressState frames_only(1000, 40.0);
  // All frames done would be 100, but the percentage stops at 99.9; frame 2000 stays at 99.9, so
  // it is no rise.
  EXPECT_EQ(feed(frames_only, "frame=1000"), 99.9f);
  EXPECT_FALSE(feed(frames_only, "frame=2000"));
}

TEST(ProgressTrackerTest, a_duration_that_is_not_a_number_never_jumps_to_100) {
  // With a NaN duration the time line gives none, but 250 of 1000 frames still gives 25.
  ProgressState state(1000, std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(feed(state, "out_time=00:00:01.000000"));
  EXPECT_EQ(feed(state, "frame=250"), 25.0f);  // the frame count still measures
}

// Accepted forms are HH:MM:SS with an optional fraction, a leading minus dropped, _ms and _us
// scaled to seconds, bare seconds, and spaces around the key and value. Two or four fields, or
// N/A, leave the time unset, and "00:00:05.1.2" reads as 5.0.
TEST(ProgressTrackerTest, time_values_in_every_accepted_form) {
  const struct {
    const char* line;
    std::optional<double> seconds;
  } cases[] = {
      {"out_time=00:01:30.500000", 90.5}, {"out_time=01:00:00", 3600.0},       {"out_time=00:00:05.1.2", 5.0},
      {"out_time=-00:00:00.500000", 0.5}, {"out_time_ms=5000", 5.0},            {"out_time_us=5000000", 5.0},
      {"out_time=5", 5.0},                {"out_time = 00:00:07 ", 7.0},         {"out_time=1:30", std::nullopt},
      {"out_time=1:2:3:4", std::nullopt}, {"out_time=N/A", std::nullopt},       {"out_time_us=N/A", std::nullopt},
  };
  for (const auto& c : cases) {
    ProgressState state(1, 1e6);
    feed(state, c.line);
    EXPECT_EQ(state.current_time(), c.seconds) << c.line;
  }
}

// A frame count allows a leading '+' and spaces around '='. A minus sign, a fraction, an empty
// value, more than 64 bits, an inner space, a missing '=' or another key each leave it unset.
TEST(ProgressTrackerTest, frame_values_follow_the_unsigned_rule) {
  const struct {
    const char* line;
    std::optional<std::uint64_t> frame;
  } cases[] = {{"frame=+12", 12},          {"frame = 42", 42},      {"frame=-1", std::nullopt},
               {"frame=12.5", std::nullopt}, {"frame=", std::nullopt}, {"frame=+", std::nullopt},
               {"frame=99999999999999999999", std::nullopt},          {"frame=1 2", std::nullopt},
               {"frame 12", std::nullopt},  {"progress=continue", std::nullopt}};
  for (const auto& c : cases) {
    ProgressState state(10, 10.0);
    feed(state, c.line);
    EXPECT_EQ(state.current_frame(), c.frame) << c.line;
  }
}

// Keeps every event in order and reports each one as sent.
class RecordingEvents : public EventSink {
 public:
  bool emit(std::string_view event, const Json& payload) override {
    events.emplace_back(std::string(event), payload);
    return true;
  }
  std::vector<std::pair<std::string, Json>> events;
};

TEST(ProgressTrackerTest, emit_progress_clamps_counts_from_one_and_stays_silent_once_cancelled) {
  RecordingEvents sink;
  // A file_index of 0 is sent as current_file_index 1.
  ProgressEmitter emitter{.app = {.events = &sink}, .current_file = "a.mp4", .token = {}, .file_index = 0, .total_files = 2};
  // 150 is clamped to 100 and -5 to 0; once the token is cancelled nothing is sent, so exactly two
  // events arrive.
  emit_progress(emitter, 150.0f);
  emit_progress(emitter, -5.0f);
  emitter.token.cancel();
  emit_progress(emitter, 50.0f);
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[0].first, "conversion-progress");
  EXPECT_EQ(dump_json(sink.events[0].second),
            R"({"current_file":"a.mp4","current_file_index":1,"total_files":2,"percentage":100.0,"status":"Processing"})");
  EXPECT_EQ(sink.events[1].second["percentage"].get<float>(), 0.0f);
}

TEST(ProgressTrackerTest, stderr_tail_keeps_the_last_twenty_non_empty_lines) {
  StderrTail tail;
  for (int i = 1; i <= 25; ++i) tail.push("line " + std::to_string(i));
  std::string expected;
  for (int i = 6; i <= 25; ++i) expected += (i == 6 ? "" : "\n") + ("line " + std::to_string(i));
  EXPECT_EQ(tail.join(), expected);
  EXPECT_EQ(StderrTail().join(), "");
}

// ffmpeg's own report that it could not finish the output, in its older and newer forms,
// is kept wherever it comes (not only among the last lines); the same words in the
// metadata that ffmpeg quotes from a file, always indented, are not such a report.
TEST(ProgressTrackerTest, stderr_tail_keeps_ffmpegs_report_of_an_output_it_could_not_finish) {
  // A report is found after 25 later lines push it out of the tail. Indented metadata lines, other
  // errors, a muxer notice and a prefix whose bracket never closes are not reports.
  const struct {
    std::string line;
    bool reports;
  } cases[] = {
      {"Error writing trailer of file:/dev/fd/3: No space left on device", true},
      {"Error closing file file:/dev/fd/3: No space left on device", true},
      {"[out#0/mp4 @ 0x55d0c0a1e2c0] Error writing trailer: No space left on device", true},
      {"[out#0/mkv @ 0x55d0c0a1e2c0] Error closing file: Input/output error", true},
      {"    title           : Error writing trailer of file:/dev/fd/3: No space left on device", false},
      {"                    : Error closing file", false},
      {"[mp4 @ 0x55d0c0a1e2c0] Starting second pass: moving the moov atom to the beginning of the file", false},
      {"Error while decoding stream #0:0: Invalid data found when processing input", false},
      {"[broken tag Error writing trailer", false},
  };
  for (const auto& c : cases) {
    StderrTail tail;
    tail.push(c.line);
    for (int i = 0; i < 25; ++i) tail.push("[libx264 @ 0x55d0c0a1e2c0] statistics line " + std::to_string(i));
    EXPECT_EQ(tail.output_write_failure(), c.reports ? std::optional(c.line) : std::nullopt) << c.line;
  }
  StderrTail tail;
  tail.push("Error writing trailer of file:/dev/fd/3: No space left on device");
  tail.push("Error closing file file:/dev/fd/3: No space left on device");
  // With two reports, the first one is given.
  EXPECT_EQ(tail.output_write_failure(), "Error writing trailer of file:/dev/fd/3: No space left on device");
}

// ffmpeg's description of a source with chapters has a line of its own for them, wherever
// it comes among the error output's lines.
TEST(ProgressTrackerTest, stderr_tail_tells_whether_the_description_lists_chapters) {
  // Only a "Chapters:" line with this two-space indent counts, found even after 25 later lines;
  // with no indent or the metadata indent it does not.
  const std::pair<const char*, bool> cases[] = {
      {"  Chapters:", true}, {"    title           : Chapters:", false}, {"Chapters:", false}};
  for (const auto& [line, lists] : cases) {
    StderrTail tail;
    tail.push(line);
    for (int i = 0; i < 25; ++i) tail.push("    Chapter #0:" + std::to_string(i) + ": start 0.000000, end 1.000000");
    EXPECT_EQ(tail.lists_chapters(), lists) << line;
  }
}

TEST(ProgressTrackerTest, stderr_collection_trims_line_ends_and_drops_blank_lines) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Trailing spaces and carriage returns are trimmed but leading indentation is kept. Blank and
  // space-only lines are dropped, an invalid byte is replaced, and a last line without an end is
  // kept.
  const std::string text = "first  \r\n\n   \n  indented\t\nbad \xFF byte\nlast without end";
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  platform::PipeReader reader(fds[0]);
  EXPECT_EQ(collect_stderr_tail(reader).join(), "first\n  indented\nbad \xEF\xBF\xBD byte\nlast without end");
}

}  // namespace
}  // namespace veloxa::engine
