#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/records.h"
#include "core/result.h"
#include "engine/conversion_controller.h"
#include "platform/process.h"

namespace veloxa::engine {

// Follows ffmpeg's key=value progress lines and says when the percentage has risen.
// The arithmetic keeps 32-bit floats where the percentage is made.
class ProgressState {
 public:
  // Measured against at least one frame and at least a microsecond.
  ProgressState(std::uint64_t total_frames, double total_duration);

  // One progress pair; the new percentage when it rose, else nothing. Never above 99.9:
  // 100 is reported only when ffmpeg has finished.
  std::optional<float> update(std::string_view key, std::string_view value);

  [[nodiscard]] std::optional<std::uint64_t> current_frame() const { return cur_frame_; }
  [[nodiscard]] std::optional<double> current_time() const { return cur_time_; }
  [[nodiscard]] float last_percent() const { return last_percent_; }

 private:
  std::optional<std::uint64_t> cur_frame_;
  std::optional<double> cur_time_;
  std::uint64_t total_frames_;
  double total_duration_;
  float last_percent_ = 0.0f;
};

// "+12" and "12" read as 12; signs, points, blanks, "N/A" and values beyond 64 bits do not.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// Splits a progress line at its first "=" and trims both sides; nothing without "=".
std::optional<std::pair<std::string_view, std::string_view>> split_progress_line(std::string_view line);

// Sends one "conversion-progress" record: every progress record of the program is made
// here. A file's record carries its name and its number in the batch, counted from 1.
Status<> emit_conversion_progress(const AppHandle& app, std::string current_file, std::uint64_t current_file_index,
                                  std::uint64_t total_files, float percentage, ConversionStatus status);

// Where a file's Processing records go.
struct ProgressEmitter {
  AppHandle app;
  std::string current_file;
  CancelToken token;
  std::uint64_t file_index = 0;  // 0-based
  std::uint64_t total_files = 0;
};

// Sends a Processing record with the percentage clamped to 0..100, unless the token is
// cancelled. A failed emission is ignored.
void emit_progress(const ProgressEmitter& emitter, float percentage);

inline constexpr std::size_t kStderrTailLines = 20;

// The last non-empty lines of ffmpeg's error output, and the first line, wherever it
// came, in which ffmpeg reports that its output was not written to the end.
class StderrTail {
 public:
  explicit StderrTail(std::size_t max_lines = kStderrTailLines) : max_lines_(max_lines) {}
  void push(std::string line);
  [[nodiscard]] std::string join() const;
  // ffmpeg can report such a failure and still exit with code 0: a disk that fills while
  // the file's index is written leaves a file that no player reads.
  [[nodiscard]] const std::optional<std::string>& output_write_failure() const { return output_write_failure_; }
  // Whether ffmpeg's description of its input lists chapters (a line "  Chapters:").
  [[nodiscard]] bool lists_chapters() const { return lists_chapters_; }
  // How often ffmpeg set up the input of a filter graph for the frames it decoded, as its
  // verbose log tells ("[graph_0_in_0_1 @ ...] tb:1/48000 samplefmt:fltp ..."): once, and
  // once more each time the decoded frames change their format, rate or channels.
  [[nodiscard]] int filter_inputs_set_up() const { return filter_inputs_set_up_; }

 private:
  std::deque<std::string> lines_;
  std::size_t max_lines_;
  std::optional<std::string> output_write_failure_;
  bool lists_chapters_ = false;
  int filter_inputs_set_up_ = 0;
};

// Reads an error pipe to its end: each line decoded (invalid UTF-8 replaced), trailing
// white space removed, empty lines dropped. A read error ends it quietly.
StderrTail collect_stderr_tail(platform::PipeReader& pipe, std::size_t max_lines = kStderrTailLines);

}  // namespace veloxa::engine
