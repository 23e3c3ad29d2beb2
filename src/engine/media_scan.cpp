#include "engine/media_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include "core/app_error.h"
#include "core/unicode_text.h"
#include "engine/conversion_controller.h"
#include "engine/ffmpeg_args.h"
#include "engine/source_input.h"
#include "engine/stderr_collector.h"
#include "platform/process.h"

namespace veloxa::engine {
namespace {

// The listing marks a packet that the decoder drops (a frame before an edit list's start).
constexpr unsigned kDiscardedPacket = 0x4;

// The progress note is given every this many listed packets.
constexpr std::uint64_t kLinesPerNote = 256;

template <class Number>
std::optional<Number> number_in(std::string_view text, int base = 10) {
  text = trim_white_space(text);
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The comma-separated fields of a packet line.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0; at <= line.size();) {
    const std::size_t comma = std::min(line.find(',', at), line.size());
    fields.push_back(line.substr(at, comma - at));
    at = comma + 1;
  }
  return fields;
}

// The rate of `frames` frames over `span` seconds as a simple ratio, where one lies within
// the rounding of the span's two ends, each a step of `tick`: a whole number of frames
// over 1 to 12 seconds, the simplest first, or NTSC's thousands over 1001. A rate
// computed from rounded times is seldom exactly the one the picture was made at, and a
// ratio off by a billionth would still be a tempo change of its own.
double simple_rate(double frames, double span, double tick) {
  const double rate = frames / span;
  constexpr double kFloatingError = 1e-9;
  const double low = frames / (span + 2.0 * tick) * (1.0 - kFloatingError);
  const double high = (span > 2.0 * tick ? frames / (span - 2.0 * tick) : rate) * (1.0 + kFloatingError);
  const auto within = [low, high](double ratio) { return ratio > 0.0 && ratio >= low && ratio <= high; };
  for (const double seconds : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0, 12.0})
    if (const double ratio = std::round(rate * seconds) / seconds; within(ratio)) return ratio;
  if (const double ntsc = std::round(rate * 1.001) * 1000.0 / 1001.0; within(ntsc)) return ntsc;
  return rate;
}

SourceStream::Kind kind_named(std::string_view name) {
  if (name == "video") return SourceStream::Kind::Video;
  if (name == "audio") return SourceStream::Kind::Audio;
  return SourceStream::Kind::Other;
}

}  // namespace

void FrameListReader::read_line(std::string_view line) {
  if (line.starts_with('#'))
    read_header_line(line.substr(1));
  else
    read_packet_line(line);
}

// "tb 0: 1/15360", "media_type 0: video", "dimensions 0: 160x120", "sample_rate 1: 44100".
void FrameListReader::read_header_line(std::string_view line) {
  const std::size_t space = line.find(' ');
  const std::size_t colon = line.find(": ");
  if (space == std::string_view::npos || colon == std::string_view::npos || colon < space) return;
  const auto index = number_in<int>(line.substr(space + 1, colon - space - 1));
  if (!index || *index < 0) return;
  const std::string_view key = line.substr(0, space);
  const std::string_view value = line.substr(colon + 2);
  Listed& listed = listed_[*index];
  if (key == "tb") {
    const std::size_t slash = value.find('/');
    const auto num = number_in<std::int64_t>(value.substr(0, slash));
    const auto den = slash == std::string_view::npos ? std::nullopt : number_in<std::int64_t>(value.substr(slash + 1));
    if (num && den && *num > 0 && *den > 0) listed.time_base = static_cast<double>(*num) / static_cast<double>(*den);
  } else if (key == "media_type") {
    listed.kind = kind_named(value);
    if (listed.kind == SourceStream::Kind::Video && !picture_stream_) picture_stream_ = *index;
    if (listed.kind == SourceStream::Kind::Audio && !sound_stream_) sound_stream_ = *index;
  } else if (key == "dimensions") {
    const std::size_t x = value.find('x');
    if (x == std::string_view::npos) return;
    listed.width = number_in<std::uint64_t>(value.substr(0, x)).value_or(0);
    listed.height = number_in<std::uint64_t>(value.substr(x + 1)).value_or(0);
  } else if (key == "sample_rate") {
    const auto rate = number_in<std::uint32_t>(value);
    if (rate && *rate > 0) listed.sample_rate = rate;
  }
}

// "0,      -1024,      -1024,     1024,      258, 0x2c5b786a, F=0x5, S=1, 10":
// stream, dts, pts, duration, size, checksum, then flags other than a key frame's. A
// packet marked to be dropped (before an edit list's start, an encoder's priming) is not
// part of what plays.
void FrameListReader::read_packet_line(std::string_view line) {
  const std::vector<std::string_view> fields = fields_of(line);
  if (fields.size() < 6) return;
  const auto stream = number_in<int>(fields[0]);
  if (!stream) return;
  const auto listed = listed_.find(*stream);
  if (listed == listed_.end() || listed->second.time_base <= 0.0) return;
  const auto dts = number_in<std::int64_t>(fields[1]);
  const auto pts = number_in<std::int64_t>(fields[2]);
  const auto duration = number_in<std::int64_t>(fields[3]);
  unsigned flags = 0;
  for (std::size_t i = 6; i < fields.size(); ++i) {
    const std::string_view field = trim_white_space(fields[i]);
    if (field.starts_with("F=0x")) flags = number_in<unsigned>(field.substr(4), 16).value_or(0);
  }
  if ((flags & kDiscardedPacket) != 0) return;
  // A packet without a time has the lowest 64-bit value.
  const auto known = [](const std::optional<std::int64_t>& t) { return t && *t != INT64_MIN; };
  const std::optional<std::int64_t> time = known(pts) ? pts : known(dts) ? dts : std::nullopt;
  if (!time) return;
  const double tick = listed->second.time_base;
  const double at = static_cast<double>(*time) * tick;
  const double length = duration && *duration > 0 ? static_cast<double>(*duration) * tick : 0.0;
  if (stream == picture_stream_) {
    PictureTimes& p = picture_;
    if (known(dts)) {
      if (p.last_decoding && *dts <= *p.last_decoding) return;
      p.last_decoding = *dts;
    }
    if (p.frames == 0 || at < p.first) p.first = at;
    if (p.frames == 0 || at >= p.last) {
      p.last = at;
      p.last_length = length;
    }
    ++p.frames;
  } else if (stream == sound_stream_) {
    // The sound is decoded, so a packet's length is what it holds. One that gives none
    // stands for an instant: only gaps of a tenth of a second count.
    add_sound(at, length);
  }
}

void FrameListReader::add_sound(double start, double length) {
  if (sound_.empty() || start >= sound_.back().end + kSoundGapSeconds) {
    sound_.push_back({.start = start, .end = start + length, .held = length});
    if (sound_.size() > kMaxSoundRuns) merge_shortest_gaps();
    return;
  }
  SoundRun& run = sound_.back();
  run.end = std::max(run.end, start + length);
  run.held += length;
}

// Merges the runs across every gap no longer than the median one, which halves their
// number at least.
void FrameListReader::merge_shortest_gaps() {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < sound_.size(); ++i) gaps.push_back(sound_[i].start - sound_[i - 1].end);
  auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
  std::nth_element(gaps.begin(), middle, gaps.end());
  const double shortest_kept = *middle;
  std::vector<SoundRun> merged = {sound_.front()};
  for (std::size_t i = 1; i < sound_.size(); ++i) {
    if (sound_[i].start - merged.back().end <= shortest_kept) {
      merged.back().end = std::max(merged.back().end, sound_[i].end);
      merged.back().held += sound_[i].held;
    } else {
      merged.push_back(sound_[i]);
    }
  }
  sound_ = std::move(merged);
}

MediaScan FrameListReader::result() const {
  MediaScan scan{.picture_frames = picture_.frames, .has_sound = sound_stream_.has_value(), .sound = sound_};
  if (sound_stream_) scan.sound_sample_rate = listed_.at(*sound_stream_).sample_rate;
  if (picture_stream_) {
    scan.picture_width = listed_.at(*picture_stream_).width;
    scan.picture_height = listed_.at(*picture_stream_).height;
  }
  if (picture_.frames == 0) return scan;
  scan.picture_start = picture_.first;
  scan.picture_last = picture_.last;
  scan.picture_tick = listed_.at(*picture_stream_).time_base;
  if (picture_.frames > 1 && picture_.last > picture_.first) {
    scan.frame_rate =
        simple_rate(static_cast<double>(picture_.frames - 1), picture_.last - picture_.first, scan.picture_tick);
  } else if (picture_.last_length > 0.0) {
    // A picture of one instant: only its frame can say how long it lasts, and the rate
    // follows from that length, so the sound is retimed by the same claim.
    scan.frame_rate = 1.0 / picture_.last_length;
  }
  scan.picture_end = scan.frame_rate ? picture_end_at_rate(scan, *scan.frame_rate) : picture_.last;
  return scan;
}

bool frames_admit_rate(const MediaScan& scan, double rate) {
  const double span = scan.picture_last - scan.picture_start;
  if (scan.picture_frames < 2 || span <= 0.0) return true;
  // Each end of the span may be rounded by a step of the timestamps.
  return rate * (span + 2.0 * scan.picture_tick) >= static_cast<double>(scan.picture_frames - 1);
}

double picture_end_at_rate(const MediaScan& scan, double rate) {
  return rate > 0.0 && std::isfinite(rate) ? scan.picture_last + 1.0 / rate : scan.picture_last;
}

Result<MediaScan, std::string> scan_media(const std::filesystem::path& ffmpeg_path, const std::filesystem::path& input,
                                          const std::vector<int>& discarded_videos, bool with_sound,
                                          std::stop_token stop, const ProgressNote& progressed) {
  using R = Result<MediaScan, std::string>;
  // Sound that is damaged in places decodes as the conversion decodes it, its damaged
  // packets concealed or left out; ffmpeg's default ends a run in which most decoded
  // packets fail, which the conversion, whose decoded pictures count too, seldom reaches.
  // The verbose log tells each setting up of the decoded sound's filter input.
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "verbose",
                                   "-max_error_rate", "1"};
  for (const int video : discarded_videos) args.insert(args.end(), {"-discard:v:" + std::to_string(video), "all"});
  args.insert(args.end(), {"-i", file_argument(input)});
  add_source_input_options(args);
  // The picture's packets as they are, its first ones too: decoding them would cost as much
  // as the conversion. Their times are those the decoder stamps its frames with; a packet
  // it drops (before an edit list's start) is marked so. The sound is decoded: a packet's
  // stated length is what the container claims (MP4 writes a gap into the length of the
  // packet before it), the decoded samples are what it holds, without the samples the
  // decoder skips at the codec's start.
  args.insert(args.end(), {"-sn", "-dn", "-c:v", "copy", "-copyinkf"});
  if (with_sound)
    args.insert(args.end(), {"-c:a", "pcm_s16le"});
  else
    args.push_back("-an");
  args.insert(args.end(), {"-f", "framecrc", "-"});

  auto spawned = platform::ChildProcess::spawn(
      {.program = ffmpeg_path, .args = std::move(args), .capture_stdout = true, .capture_stderr = true});
  if (!spawned) return R("spawn failed: " + os_error_text(spawned.error()));
  platform::ChildProcess child = std::move(spawned).value();
  platform::PipeReader listing = child.take_stdout();
  StderrCollector errors("ffmpeg-scan-errors", child.take_stderr());
  const platform::KillOnExit kill_on_exit(child);
  // Reading the source counts as much as listing a packet.
  const auto quiet_limit = limit_or_test_setting(kScanQuietLimit, kTestOnlyScanQuietLimitVariable);
  StallWatch quiet(quiet_limit, "scan-watch", [&child] { return child.bytes_read(); });
  const EitherStop either(stop, quiet.token());
  const std::stop_callback kill_on_stop(either.token(), [&child] { child.kill(); });

  FrameListReader reader;
  for (std::uint64_t lines = 1;; ++lines) {
    auto line = listing.read_line();
    if (!line) return R("read failed: " + os_error_text(line.error()));
    if (!line.value()) break;
    quiet.note_progress();
    reader.read_line(*line.value());
    if (lines % kLinesPerNote == 0) progressed();
  }
  const auto status = child.wait();
  if (stop.stop_requested()) return R(std::string("stopped"));
  if (quiet.stalled())
    return R("timed out after " + std::to_string(quiet_limit.count()) +
             " seconds without reading the source or listing a frame");
  if (!status) return R("wait failed: " + os_error_text(status.error()));
  if (!status->success()) {
    const std::string code = status->code ? "exit code " + std::to_string(*status->code)
                                          : "ended by signal " + std::to_string(status->signal);
    const std::string tail = errors.tail().join();
    return R("could not read the source (" + code + ")" + (tail.empty() ? std::string() : ": " + tail));
  }
  MediaScan scan = reader.result();
  scan.lists_chapters = errors.tail().lists_chapters();
  scan.sound_changes_format = with_sound && errors.tail().filter_inputs_set_up() > 1;
  return scan;
}

}  // namespace veloxa::engine
