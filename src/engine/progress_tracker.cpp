#include "engine/progress_tracker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/number_text.h"
#include "core/unicode_text.h"
#include "core/utf8.h"

namespace veloxa::engine {
namespace {

// "h:m:s" with exactly three parts; the seconds fall back to the text before their first ".".
std::optional<double> parse_clock(std::string_view value) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto colon = value.find(':', start);
    parts.push_back(value.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  const auto hours = parse_decimal(parts[0]);
  const auto minutes = parse_decimal(parts[1]);
  if (!hours || !minutes) return std::nullopt;
  auto seconds = parse_decimal(parts[2]);
  if (!seconds) seconds = parse_decimal(parts[2].substr(0, parts[2].find('.')));
  if (!seconds) return std::nullopt;
  return *hours * 3600.0 + *minutes * 60.0 + *seconds;
}

// Whether ffmpeg says, in a line of its own, that writing the output's end (its index,
// its trailer) or closing it failed. ffmpeg's own lines begin at the start of the line,
// after a "[component @ 0x...] " tag at most; the metadata it quotes from a file is
// indented. A file that still fakes such a line fails only its own conversion.
bool reports_output_write_failure(std::string_view line) {
  if (line.starts_with('[')) {
    const auto tag_end = line.find("] ");
    if (tag_end == std::string_view::npos) return false;
    line.remove_prefix(tag_end + 2);
  }
  return line.starts_with("Error writing trailer") || line.starts_with("Error closing file");
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::pair<std::string_view, std::string_view>> split_progress_line(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::pair{trim_white_space(line.substr(0, eq)), trim_white_space(line.substr(eq + 1))};
}

ProgressState::ProgressState(std::uint64_t total_frames, double total_duration)
    : total_frames_(std::max<std::uint64_t>(total_frames, 1)), total_duration_(std::max(total_duration, 0.000001)) {}

std::optional<float> ProgressState::update(std::string_view key, std::string_view value) {
  if (key == "frame") {
    if (const auto frame = parse_unsigned(value)) cur_frame_ = *frame;
  } else if (key == "out_time_us" || key == "out_time_ms" || key == "out_time") {
    const double divisor = key == "out_time_us" ? 1'000'000.0 : key == "out_time_ms" ? 1'000.0 : 1.0;
    if (const auto whole = parse_unsigned(value)) cur_time_ = static_cast<double>(*whole) / divisor;
    else if (const auto clock = parse_clock(value)) cur_time_ = *clock;
  }

  // The smaller of the known ratios; one that is not a number (a time over a duration
  // that is not one) counts as unknown, so it can never let the percentage jump to 100.
  std::optional<double> ratio;
  const auto lower_to = [&ratio](double r) {
    if (!std::isnan(r) && (!ratio || r < *ratio)) ratio = r;
  };
  if (cur_frame_) lower_to(std::min(static_cast<double>(*cur_frame_) / static_cast<double>(total_frames_), 0.999));
  if (cur_time_) lower_to(std::clamp(*cur_time_ / total_duration_, 0.0, 0.999));
  if (!ratio) return std::nullopt;
  const float percent = static_cast<float>(*ratio) * 100.0f;
  if (percent > last_percent_) {
    last_percent_ = percent;
    return percent;
  }
  return std::nullopt;
}

Status<> emit_conversion_progress(const AppHandle& app, std::string current_file, std::uint64_t current_file_index,
                                  std::uint64_t total_files, float percentage, ConversionStatus status) {
  const ConversionProgress record{.current_file = std::move(current_file),
                                  .current_file_index = current_file_index,
                                  .total_files = total_files,
                                  .percentage = percentage,
                                  .status = status};
  return app.emit("conversion-progress", write_conversion_progress(record));
}

void emit_progress(const ProgressEmitter& emitter, float percentage) {
  if (emitter.token.is_cancelled()) return;
  const float p = std::clamp(percentage / 100.0f, 0.0f, 1.0f) * 100.0f;
  (void)emit_conversion_progress(emitter.app, emitter.current_file, emitter.file_index + 1, emitter.total_files, p,
                                 ConversionStatus::Processing);
}

void StderrTail::push(std::string line) {
  if (!output_write_failure_ && reports_output_write_failure(line)) output_write_failure_ = line;
  if (line == "  Chapters:") lists_chapters_ = true;
  if (line.starts_with("[graph_") && line.find("] tb:") != std::string::npos &&
      line.find(" samplefmt:") != std::string::npos)
    ++filter_inputs_set_up_;
  if (max_lines_ == 0) return;
  if (lines_.size() >= max_lines_) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::string StderrTail::join() const {
  std::string out;
  for (const auto& line : lines_) {
    if (!out.empty() || &line != &lines_.front()) out += '\n';
    out += line;
  }
  return out;
}

StderrTail collect_stderr_tail(platform::PipeReader& pipe, std::size_t max_lines) {
  StderrTail tail(max_lines);
  for (;;) {
    auto line = pipe.read_line();
    if (!line || !line.value()) break;
    const std::string text = utf8_lossy(*line.value());
    const std::string_view kept = trim_white_space_end(text);
    if (!kept.empty()) tail.push(std::string(kept));
  }
  return tail;
}

}  // namespace veloxa::engine
