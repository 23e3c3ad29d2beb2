#include "engine/media_probe.h"
#include "engine/probe_prefetch.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <set>

#include "core/app_error.h"
#include "core/json.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "engine/ffmpeg_args.h"
#include "engine/log_file.h"
#include "engine/source_input.h"
#include "platform/process.h"

namespace veloxa::engine {
namespace {

// ---- ffprobe JSON ----

std::string invalid_type(const JsonIn& v, std::string_view expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

// A listed key: absent and null are empty; any other value must be an object of the
// record (read by `read`) or a string.
template <class T, class Read>
Result<std::optional<T>, std::string> field(const JsonIn& object, const char* key, Read read) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>();
  return std::optional<T>(TRY(read(*it)));
}

Result<std::string, std::string> read_string(const JsonIn& v) {
  if (!v.is_string()) return Result<std::string, std::string>::failure(invalid_type(v, "a string"));
  return Result<std::string, std::string>::success(v.get<std::string>());
}

Result<ProbeTags, std::string> read_tags(const JsonIn& v) {
  if (!v.is_object()) return invalid_type(v, "struct ProbeTags");
  return ProbeTags{TRY(field<std::string>(v, "creation_time", read_string))};
}

Result<ProbeFormat, std::string> read_format(const JsonIn& v) {
  if (!v.is_object()) return invalid_type(v, "struct ProbeFormat");
  auto duration = TRY(field<std::string>(v, "duration", read_string));
  auto start_time = TRY(field<std::string>(v, "start_time", read_string));
  auto tags = TRY(field<ProbeTags>(v, "tags", read_tags));
  return ProbeFormat{std::move(duration), std::move(start_time), std::move(tags)};
}

Result<double, std::string> read_number(const JsonIn& v) {
  if (!v.is_number()) return invalid_type(v, "a number");
  return v.get<double>();
}

// A chapter's tags, every value a string, in the reader's key order.
Result<ChapterTags, std::string> read_chapter_tags(const JsonIn& v) {
  if (!v.is_object()) return invalid_type(v, "a map");
  ChapterTags tags;
  for (const auto& [key, value] : v.items()) tags.emplace_back(key, TRY(read_string(value)));
  return tags;
}

Result<ProbeChapter, std::string> read_chapter(const JsonIn& v) {
  if (!v.is_object()) return invalid_type(v, "struct ProbeChapter");
  auto time_base = TRY(field<std::string>(v, "time_base", read_string));
  auto start = TRY(field<double>(v, "start", read_number));
  auto end = TRY(field<double>(v, "end", read_number));
  auto tags = TRY(field<ChapterTags>(v, "tags", read_chapter_tags));
  return ProbeChapter{std::move(time_base), start, end, std::move(tags)};
}

Result<ProbeStream, std::string> read_stream(const JsonIn& v) {
  if (!v.is_object()) return invalid_type(v, "struct ProbeStream");
  auto avg = TRY(field<std::string>(v, "avg_frame_rate", read_string));
  auto base = TRY(field<std::string>(v, "r_frame_rate", read_string));
  auto duration = TRY(field<std::string>(v, "duration", read_string));
  return ProbeStream{std::move(avg), std::move(base), std::move(duration)};
}

template <class T, class Read>
Result<std::vector<T>, std::string> read_sequence(const JsonIn& v, Read read) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<T> elements;
  for (const auto& element : v) elements.push_back(TRY(read(element)));
  return elements;
}

// ---- regular expressions ----

struct MatchGroups {
  std::vector<std::string> groups;  // group 1.. as text
};

// First match of a PCRE2 pattern (UTF, Unicode classes) in valid UTF-8 text.
std::optional<MatchGroups> first_match(const char* pattern, std::string_view text, int group_count) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &error_code,
                    &error_offset, nullptr),
      &pcre2_code_free);
  if (!code) std::abort();  // the patterns are fixed; a failure to compile is a bug
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
  const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match.get(),
                             nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
  MatchGroups out;
  for (int g = 1; g <= group_count; ++g) {
    const PCRE2_SIZE start = ovector[2 * g];
    const PCRE2_SIZE end = ovector[2 * g + 1];
    out.groups.push_back(start == PCRE2_UNSET ? std::string() : std::string(text.substr(start, end - start)));
  }
  return out;
}

// The failure of a probe run that gave no output: the tool did not start, or it was
// stopped at the probe's time limit.
std::string run_failure_text(const std::string& tool, const SystemError& error) {
  if (error.is(std::errc::timed_out))
    return tool + " timed out after " + std::to_string(kProbeTimeLimit.count()) + " seconds";
  return tool + " spawn failed: " + os_error_text(error);
}

// A duration read from a probe: one that is not a positive, finite number (0, a negative
// one, NaN, infinity, an underflow read as 0) counts as missing, like an unreadable text.
std::optional<double> usable_duration(std::optional<double> seconds) {
  if (seconds && std::isfinite(*seconds) && *seconds > 0.0) return seconds;
  return std::nullopt;
}

std::optional<double> usable_duration_text(const std::optional<std::string>& text) {
  return text ? usable_duration(parse_decimal(*text)) : std::nullopt;
}

// The chapters with all three times, in seconds.
std::vector<Chapter> chapters_in_seconds(const std::optional<std::vector<ProbeChapter>>& probed) {
  std::vector<Chapter> chapters;
  if (!probed) return chapters;
  for (const ProbeChapter& c : *probed) {
    const auto unit = c.time_base ? parse_frame_rate(*c.time_base) : std::nullopt;
    if (!unit || !c.start || !c.end) continue;
    chapters.push_back({.start = *c.start * *unit, .end = *c.end * *unit, .tags = c.tags.value_or(ChapterTags{})});
  }
  return chapters;
}

}  // namespace

Result<FfprobeJson, std::string> decode_ffprobe_json(std::string_view text) {
  // The reader keeps the last of two equal keys; a duplicate is found while parsing.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  const JsonIn::parser_callback_t watch = [&](int, JsonIn::parse_event_t event, JsonIn& parsed) {
    switch (event) {
      case JsonIn::parse_event_t::object_start: open_objects.emplace_back(); break;
      case JsonIn::parse_event_t::object_end: open_objects.pop_back(); break;
      case JsonIn::parse_event_t::key:
        if (!open_objects.back().insert(parsed.get<std::string>()).second && !duplicate)
          duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  const JsonIn document = TRY(parse_outside_json(text, watch));
  if (duplicate) return "duplicate field `" + *duplicate + "`";
  if (!document.is_object()) return invalid_type(document, "struct FfprobeJson");
  const auto read_streams = [](const JsonIn& v) { return read_sequence<ProbeStream>(v, read_stream); };
  const auto read_chapters = [](const JsonIn& v) { return read_sequence<ProbeChapter>(v, read_chapter); };
  auto streams = TRY(field<std::vector<ProbeStream>>(document, "streams", read_streams));
  auto format = TRY(field<ProbeFormat>(document, "format", read_format));
  auto chapters = TRY(field<std::vector<ProbeChapter>>(document, "chapters", read_chapters));
  return FfprobeJson{std::move(streams), std::move(format), std::move(chapters)};
}

std::optional<double> parse_frame_rate(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return parse_decimal(trim_white_space(text));
  const auto numerator = parse_decimal(trim_white_space(text.substr(0, slash)));
  const auto denominator = parse_decimal(trim_white_space(text.substr(slash + 1)));
  if (!numerator || !denominator) return std::nullopt;
  if (*denominator > 0.0) return *numerator / *denominator;
  return std::nullopt;
}

Result<ProbeInfo, std::string> read_ffprobe_output(std::string_view stdout_text) {
  using R = Result<ProbeInfo, std::string>;
  auto decoded = decode_ffprobe_json(stdout_text);
  if (!decoded) return R(std::string("ffprobe parse failed: ") + decoded.error());
  const FfprobeJson& json = decoded.value();
  if (!json.streams || json.streams->empty()) return R(std::string("ffprobe: FPS not found"));
  const ProbeStream& stream = json.streams->front();
  const auto& rate_text = stream.avg_frame_rate ? stream.avg_frame_rate : stream.r_frame_rate;
  const auto fps = rate_text ? parse_frame_rate(*rate_text) : std::nullopt;
  if (!fps) return R(std::string("ffprobe: FPS not found"));
  auto duration = usable_duration_text(json.format ? json.format->duration : std::nullopt);
  if (!duration) duration = usable_duration_text(stream.duration);
  if (!duration) return R(std::string("ffprobe: duration not found"));
  std::optional<std::string> creation;
  if (json.format && json.format->tags) creation = json.format->tags->creation_time;
  const auto start = json.format && json.format->start_time ? parse_decimal(*json.format->start_time) : std::nullopt;
  return ProbeInfo{.fps = *fps,
                   .duration = *duration,
                   .creation_time = std::move(creation),
                   .start_time = start && std::isfinite(*start) ? *start : 0.0,
                   .chapters = chapters_in_seconds(json.chapters)};
}

Result<ProbeInfo, std::string> read_ffmpeg_description(std::string_view stderr_text) {
  using R = Result<ProbeInfo, std::string>;
  const std::string text = utf8_lossy(stderr_text);
  const auto rate = first_match(R"((?m)Stream.*Video.*?(\d+(?:\.\d+)?)\s*fps)", text, 1);
  const auto fps = rate ? parse_decimal(rate->groups[0]) : std::nullopt;
  if (!fps) return R(std::string("ffmpeg probe: FPS not found"));
  const auto length = first_match(R"((?m)^\s*Duration:\s*(\d+):(\d+):(\d+(?:\.\d+)?))", text, 3);
  if (!length) return ProbeInfo{.fps = *fps};
  const double h = parse_decimal(length->groups[0]).value_or(0.0);
  const double m = parse_decimal(length->groups[1]).value_or(0.0);
  const double s = parse_decimal(length->groups[2]).value_or(0.0);
  return ProbeInfo{.fps = *fps, .duration = usable_duration((h * 3600.0 + m * 60.0) + s)};
}

Result<ProbeInfo, std::string> probe_with_ffprobe(const std::filesystem::path& ffprobe_path,
                                                  const std::filesystem::path& input, std::stop_token stop) {
  using R = Result<ProbeInfo, std::string>;
  platform::SpawnOptions options{
      .program = ffprobe_path,
      .args = {"-v", "quiet", "-print_format", "json", "-show_entries",
               "stream=avg_frame_rate,r_frame_rate,duration:format=duration,start_time:format_tags=creation_time:"
               "chapter=time_base,start,end:chapter_tags",
               "-select_streams", "v:0", "-i", file_argument(input)}};
  add_source_input_options(options.args);
  auto run = platform::run_and_capture(options, kProbeTimeLimit, std::move(stop));
  if (!run) return R(run_failure_text("ffprobe", run.error()));
  if (!run->status.success()) return R(std::string("ffprobe failed"));
  return read_ffprobe_output(run->stdout_text);
}

Result<ProbeInfo, std::string> probe_with_ffmpeg(const std::filesystem::path& ffmpeg_path,
                                                 const std::filesystem::path& input, std::stop_token stop) {
  using R = Result<ProbeInfo, std::string>;
  platform::SpawnOptions options{.program = ffmpeg_path,
                                 .args = {"-i", file_argument(input), "-hide_banner"}};
  add_source_input_options(options.args);
  auto run = platform::run_and_capture(options, kProbeTimeLimit, std::move(stop));
  if (!run) return R(run_failure_text("ffmpeg probe", run.error()));
  return read_ffmpeg_description(run->stderr_text);
}

Result<ProbeInfo> probe_input(const std::filesystem::path& ffmpeg_path,
                              const std::optional<std::filesystem::path>& ffprobe_path,
                              const std::filesystem::path& input, std::stop_token stop, ProbePrefetch* prefetched) {
  if (ffprobe_path) {
    auto probed = prefetched != nullptr && prefetched->input() == input ? prefetched->take(stop)
                                                                         : probe_with_ffprobe(*ffprobe_path, input, stop);
    if (probed) return std::move(probed).value();
  }
  if (stop.stop_requested()) return AppError(ErrorCode::Cancelled);
  auto probed = probe_with_ffmpeg(ffmpeg_path, input, stop);
  if (stop.stop_requested()) return AppError(ErrorCode::Cancelled);
  if (probed) return std::move(probed).value();
  log_error("ProbeFailed", "probe failed for input " + path_to_text(input) + ": " + probed.error());
  return AppError(ErrorCode::FfprobeFailed, probed.error());
}

}  // namespace veloxa::engine
