#include "engine/media_probe.h"
#include "engine/probe_prefetch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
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
#include "engine/stream_choice.h"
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

Result<std::int64_t, std::string> read_integer(const JsonIn& v) {
  if (!v.is_number_integer()) return invalid_type(v, "an integer");
  return v.get<std::int64_t>();
}

Result<ProbeDisposition, std::string> read_disposition(const JsonIn& v) {
  if (!v.is_object()) return invalid_type(v, "struct ProbeDisposition");
  auto is_default = TRY(field<std::int64_t>(v, "default", read_integer));
  auto attached_pic = TRY(field<std::int64_t>(v, "attached_pic", read_integer));
  return ProbeDisposition{is_default, attached_pic};
}

Result<ProbeStream, std::string> read_stream(const JsonIn& v) {
  if (!v.is_object()) return invalid_type(v, "struct ProbeStream");
  ProbeStream s;
  s.index = TRY(field<std::int64_t>(v, "index", read_integer));
  s.codec_type = TRY(field<std::string>(v, "codec_type", read_string));
  s.avg_frame_rate = TRY(field<std::string>(v, "avg_frame_rate", read_string));
  s.r_frame_rate = TRY(field<std::string>(v, "r_frame_rate", read_string));
  s.duration = TRY(field<std::string>(v, "duration", read_string));
  s.start_time = TRY(field<std::string>(v, "start_time", read_string));
  s.width = TRY(field<std::int64_t>(v, "width", read_integer));
  s.height = TRY(field<std::int64_t>(v, "height", read_integer));
  s.channels = TRY(field<std::int64_t>(v, "channels", read_integer));
  s.sample_rate = TRY(field<std::string>(v, "sample_rate", read_string));
  s.disposition = TRY(field<ProbeDisposition>(v, "disposition", read_disposition));
  return s;
}

template <class T, class Read>
Result<std::vector<T>, std::string> read_sequence(const JsonIn& v, Read read) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<T> elements;
  for (const auto& element : v) elements.push_back(TRY(read(element)));
  return elements;
}

// A sample rate as a whole number of samples per second, when it is one.
std::optional<std::uint32_t> sample_rate_of(std::string_view text) {
  std::uint32_t rate = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (error != std::errc() || end != text.data() + text.size() || rate == 0) return std::nullopt;
  return rate;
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

std::uint64_t count_of(std::optional<std::int64_t> value) { return value && *value > 0 ? static_cast<std::uint64_t>(*value) : 0; }

// A stream of ffprobe's listing as the stream choice sees it; `position` stands for an
// index that is missing or out of range.
SourceStream source_stream(const ProbeStream& s, std::size_t position) {
  const std::string type = s.codec_type.value_or("video");
  const auto flag = [&s](std::optional<std::int64_t> ProbeDisposition::*member) {
    return s.disposition && (*s.disposition).*member && *((*s.disposition).*member) != 0;
  };
  const bool index_fits = s.index && *s.index >= 0 && *s.index <= std::numeric_limits<int>::max();
  return {.index = index_fits ? static_cast<int>(*s.index) : static_cast<int>(position),
          .kind = type == "video"   ? SourceStream::Kind::Video
                  : type == "audio" ? SourceStream::Kind::Audio
                                    : SourceStream::Kind::Other,
          .width = count_of(s.width),
          .height = count_of(s.height),
          .channels = count_of(s.channels),
          .is_default = flag(&ProbeDisposition::is_default),
          .attached_picture = flag(&ProbeDisposition::attached_pic)};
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
  std::vector<SourceStream> streams;
  if (json.streams)
    for (std::size_t i = 0; i < json.streams->size(); ++i) streams.push_back(source_stream((*json.streams)[i], i));
  const auto chosen = choose_video_stream(streams);
  if (!chosen) return R(std::string("ffprobe: FPS not found"));
  const ProbeStream& stream = (*json.streams)[*chosen];
  const auto& rate_text = stream.avg_frame_rate ? stream.avg_frame_rate : stream.r_frame_rate;
  const auto fps = rate_text ? parse_frame_rate(*rate_text) : std::nullopt;
  if (!fps) return R(std::string("ffprobe: FPS not found"));
  auto duration = usable_duration_text(json.format ? json.format->duration : std::nullopt);
  if (!duration) duration = usable_duration_text(stream.duration);
  if (!duration) return R(std::string("ffprobe: duration not found"));
  std::optional<std::string> creation;
  if (json.format && json.format->tags) creation = json.format->tags->creation_time;
  const auto start = json.format && json.format->start_time ? parse_decimal(*json.format->start_time) : std::nullopt;
  ProbeInfo info{.fps = *fps,
                 .width = streams[*chosen].width,
                 .height = streams[*chosen].height,
                 .duration = *duration,
                 .creation_time = std::move(creation),
                 .start_time = start && std::isfinite(*start) ? *start : 0.0,
                 .chapters = chapters_in_seconds(json.chapters),
                 .other_videos = other_video_positions(streams, *chosen)};
  if (stream.r_frame_rate) info.timestamp_rate = parse_frame_rate(*stream.r_frame_rate);
  if (const auto audio = choose_audio_stream(streams)) {
    info.has_audio = true;
    const ProbeStream& sound = (*json.streams)[*audio];
    if (sound.sample_rate) info.audio_sample_rate = sample_rate_of(*sound.sample_rate);
    // ffmpeg moves the time line so that the file's earliest start is 0.
    const auto sound_start = sound.start_time ? parse_decimal(*sound.start_time) : std::nullopt;
    if (sound_start && std::isfinite(*sound_start)) info.audio_packet_start = *sound_start - info.start_time;
  }
  return info;
}

Result<ProbeInfo, std::string> probe_with_ffprobe(const std::filesystem::path& ffprobe_path,
                                                  const std::filesystem::path& input, std::stop_token stop) {
  using R = Result<ProbeInfo, std::string>;
  const std::string facts =
      "stream=index,codec_type,avg_frame_rate,r_frame_rate,duration,start_time,width,height,channels,sample_rate:"
      "stream_disposition=default,attached_pic:format=duration,start_time";
  const auto run_ffprobe = [&](const std::string& shown) {
    platform::SpawnOptions options{.program = ffprobe_path,
                                   .args = {"-v", "quiet", "-print_format", "json", "-show_entries", shown, "-i",
                                            file_argument(input)}};
    add_source_input_options(options.args);
    return platform::run_and_capture(options, kProbeTimeLimit, stop, kMaxProbeAnswerBytes);
  };
  auto run = run_ffprobe(facts + ":format_tags=creation_time:chapter=time_base,start,end:chapter_tags");
  if (!run) return R(run_failure_text("ffprobe", run.error()));
  if (!run->status.success()) return R(std::string("ffprobe failed"));
  if (!run->stdout_cut) return read_ffprobe_output(run->stdout_text);
  // Only tag texts (chapter titles, a creation time) make an answer that long; without
  // them it is a few kilobytes for each stream.
  std::string().swap(run->stdout_text);  // the cut answer's memory goes before the next is read
  run = run_ffprobe(facts);
  if (!run) return R(run_failure_text("ffprobe", run.error()));
  if (!run->status.success()) return R(std::string("ffprobe failed"));
  if (run->stdout_cut)
    return R("ffprobe's answer is longer than " + std::to_string(kMaxProbeAnswerBytes >> 20) + " MiB");
  auto probed = TRY(read_ffprobe_output(run->stdout_text));
  probed.chapters_unread = "ffprobe's answer with them is longer than " +
                           std::to_string(kMaxProbeAnswerBytes >> 20) + " MiB";
  return probed;
}

Result<ProbeInfo, std::string> probe_with_ffmpeg(const std::filesystem::path& ffmpeg_path,
                                                 const std::filesystem::path& input, bool with_sound,
                                                 std::stop_token stop, const ProgressNote& progressed) {
  using R = Result<ProbeInfo, std::string>;
  // No stream is left out: the picture measured is the one ffmpeg picks, which the
  // conversion's ffmpeg picks too.
  auto scan = scan_media(ffmpeg_path, input, {}, with_sound, std::move(stop), progressed);
  if (!scan) return R("ffmpeg probe " + scan.error());
  if (!scan->frame_rate) return R(std::string("ffmpeg probe: FPS not found"));
  ProbeInfo info{.width = scan->picture_width,
                 .height = scan->picture_height,
                 .has_audio = scan->has_sound,
                 .audio_sample_rate = scan->sound_sample_rate};
  // ffmpeg lists chapters in its description; their times are not read from it.
  if (scan->lists_chapters) info.chapters_unread = "ffmpeg's description does not give them";
  take_measure(info, std::move(scan).value());
  return info;
}

void take_measure(ProbeInfo& info, MediaScan scan) {
  // The rate that ffprobe read stands where the frames admit it: the container's own rate
  // is exact where timestamps are rounded (Matroska's milliseconds), and a picture that
  // pauses keeps its pauses at it.
  const bool claimed = info.fps > 0.0 && std::isfinite(info.fps);
  // An interlaced picture coded as fields (common in broadcast recordings) is listed one
  // field a packet, which ffprobe tells by a timestamp rate of twice its frame rate: its
  // packets lie twice as close together as its frames.
  const bool fields = claimed && info.timestamp_rate &&
                      std::abs(*info.timestamp_rate - 2.0 * info.fps) <= 0.01 * 2.0 * info.fps;
  const double packets_per_frame = fields ? 2.0 : 1.0;
  double packet_rate = info.fps * packets_per_frame;
  if ((!claimed || !frames_admit_rate(scan, packet_rate)) && scan.frame_rate) {
    info.fps = *scan.frame_rate;
    packet_rate = info.fps;
  }
  if (scan.picture_frames > 0) scan.picture_end = picture_end_at_rate(scan, packet_rate);
  // A decoder drops a codec's lead-in (Opus's pre-skip) from the first packet and stamps
  // what is left that much later; the sound is placed from its first packet, as players
  // and the conversion's own timing place it.
  if (info.audio_packet_start && !scan.sound.empty()) {
    const double lead_in = scan.sound.front().start - *info.audio_packet_start;
    if (lead_in > 0.0 && lead_in < kSoundGapSeconds) scan.sound.front().start = *info.audio_packet_start;
  }
  const double sound_end = scan.sound.empty() ? 0.0 : scan.sound.back().end;
  if (const auto measured = usable_duration(std::max(scan.picture_end, sound_end))) info.duration = measured;
  info.scan = std::move(scan);
}

Result<ProbeInfo> probe_input(const std::filesystem::path& ffmpeg_path,
                              const std::optional<std::filesystem::path>& ffprobe_path,
                              const std::filesystem::path& input, bool with_sound, std::stop_token stop,
                              ProbePrefetch* prefetched, const ProgressNote& progressed) {
  const auto read = [&input](Result<ProbeInfo, std::string> probed) -> Result<ProbeInfo> {
    if (probed->chapters_unread)
      log_error("ChaptersNotRead", "chapters of " + path_to_text(input) + " not read: " + *probed->chapters_unread +
                                       "; the output carries none");
    return std::move(probed).value();
  };
  if (ffprobe_path) {
    auto probed = prefetched != nullptr && prefetched->input() == input
                      ? prefetched->take(stop, progressed)
                      : probe_with_ffprobe(*ffprobe_path, input, stop);
    if (probed) return read(std::move(probed));
    if (stop.stop_requested()) return AppError(ErrorCode::Cancelled);
    log_error("ProbeFallback", "ffprobe could not read " + path_to_text(input) + ": " + probed.error() +
                                   "; ffmpeg reads it instead");
  }
  if (stop.stop_requested()) return AppError(ErrorCode::Cancelled);
  auto probed = probe_with_ffmpeg(ffmpeg_path, input, with_sound, stop, progressed);
  if (stop.stop_requested()) return AppError(ErrorCode::Cancelled);
  if (probed) {
    if (probed->chapters_unread) probed->chapters_unread = ffprobe_path ? "ffprobe could not read the file" : "there is no ffprobe";
    return read(std::move(probed));
  }
  log_error("ProbeFailed", "probe failed for input " + path_to_text(input) + ": " + probed.error());
  return AppError(ErrorCode::FfprobeFailed, probed.error());
}

}  // namespace veloxa::engine
