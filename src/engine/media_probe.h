#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engine/chapter_metadata.h"
#include "engine/media_scan.h"
#include "engine/time_limit.h"

namespace veloxa::engine {

// Each probe run may take this long before it is killed, far longer than reading a
// real file's header takes and far below the per-file limit of a conversion.
inline constexpr std::chrono::seconds kProbeTimeLimit{30};

// What the conversion needs to know of a source. The duration is absent when neither the
// container nor the video stream records a positive, finite one (a recording written
// through a pipe has none); only the bitrate mode needs it.
struct ProbeInfo {
  double fps = 0.0;  // of the video stream that is encoded
  // The rate that ffprobe reads from that stream's timestamps (its r_frame_rate); twice
  // its frame rate where each packet holds one field of an interlaced picture.
  std::optional<double> timestamp_rate;
  std::uint64_t width = 0;  // of its picture; 0 when unknown
  std::uint64_t height = 0;
  std::optional<double> duration;
  std::optional<std::string> creation_time;  // the container's tag, verbatim (ffprobe only)
  double start_time = 0.0;                   // where the source's time line starts (ffprobe only)
  std::vector<Chapter> chapters;             // the source's chapter marks (ffprobe only)
  // The video streams other than the one encoded, which the conversion leaves out, by
  // their number among the source's video streams (0 for the first).
  std::vector<int> other_videos;
  bool has_audio = false;
  // The sample rate of the audio that ffmpeg keeps; absent when the source has none or
  // does not say.
  std::optional<std::uint32_t> audio_sample_rate;
  // Where that audio's first packet lies on the conversion's time line (ffprobe only).
  std::optional<double> audio_packet_start;
  // What the source holds, when it was measured while probing (ffmpeg's fallback
  // measures the rate and the duration).
  std::optional<MediaScan> scan;
  // Why the measure failed, when it was made ahead of the file's turn and failed: the
  // file fails for it without reading the source once more.
  std::optional<std::string> scan_failure;
  // Why the source's chapters could not be read, when it has some that were not: the
  // output then carries none, and the log says why.
  std::optional<std::string> chapters_unread;
};

// The most of a probe's answer that is read: far beyond any real file's (20,000 chapters
// with long titles make some 8 MB), so that no answer is cut short; a longer one is not
// read whole (see probe_with_ffprobe).
inline constexpr std::size_t kMaxProbeAnswerBytes = std::size_t{64} << 20;

// The failure of a conversion that needs the duration of a source that has none.
inline constexpr const char* kDurationNotFound = "ffmpeg probe: duration not found";

// The part of ffprobe's JSON that is read; absent and null fields are empty.
struct ProbeDisposition {
  std::optional<std::int64_t> is_default;  // "default": 1 or 0
  std::optional<std::int64_t> attached_pic;
};
struct ProbeStream {
  std::optional<std::int64_t> index;
  std::optional<std::string> codec_type;  // "video", "audio", ...; a stream that names none counts as video
  std::optional<std::string> avg_frame_rate;
  std::optional<std::string> r_frame_rate;
  std::optional<std::string> duration;
  std::optional<std::string> start_time;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> channels;
  std::optional<std::string> sample_rate;
  std::optional<ProbeDisposition> disposition;
};
struct ProbeTags {
  std::optional<std::string> creation_time;
};
struct ProbeFormat {
  std::optional<std::string> duration;
  std::optional<std::string> start_time;
  std::optional<ProbeTags> tags;
};
struct ProbeChapter {
  std::optional<std::string> time_base;  // "1/1000000000"
  std::optional<double> start;           // in time_base units
  std::optional<double> end;
  std::optional<ChapterTags> tags;
};
struct FfprobeJson {
  std::optional<std::vector<ProbeStream>> streams;
  std::optional<ProbeFormat> format;
  std::optional<std::vector<ProbeChapter>> chapters;
};

// Decodes ffprobe's output strictly: one JSON value, the listed fields with their types,
// no key twice in one object; other keys are ignored. The error is the reader's text.
Result<FfprobeJson, std::string> decode_ffprobe_json(std::string_view text);

// "30000/1001", "24 / 1" or "25"; nothing when a part does not parse or the
// denominator is not positive.
std::optional<double> parse_frame_rate(std::string_view text);

// The facts from ffprobe's output, or the failure text ("ffprobe: FPS not found", ...).
// The rate is that of the video stream ffmpeg encodes (choose_video_stream). The duration
// is the container's, else that stream's; without a positive, finite one the probe fails
// with "ffprobe: duration not found", so that ffmpeg's description decides. A chapter
// without its time base, start or end is left out.
Result<ProbeInfo, std::string> read_ffprobe_output(std::string_view stdout_text);

// Runs ffprobe on the input; the failure is a text. Only chapters and tags make ffprobe's
// answer longer than kMaxProbeAnswerBytes: ffprobe then runs once more without them, and
// the result says that the chapters were not read.
Result<ProbeInfo, std::string> probe_with_ffprobe(const std::filesystem::path& ffprobe_path,
                                                  const std::filesystem::path& input, std::stop_token stop = {});

// Measures the source with ffmpeg (scan_media), without ffprobe: the rate of the video
// stream ffmpeg picks, over its frames' own times; its size; the duration to the end of
// the latest frame or sound. The sound is measured, and so decoded, only `with_sound`:
// sound that is not kept is neither. ffmpeg prints tag texts and file names as they are,
// line feeds included, in its description of the input, so nothing is read from that.
Result<ProbeInfo, std::string> probe_with_ffmpeg(const std::filesystem::path& ffmpeg_path,
                                                 const std::filesystem::path& input, bool with_sound,
                                                 std::stop_token stop = {}, const ProgressNote& progressed = [] {});

// Takes what the measure of the source found in place of what ffprobe read from its
// container: the picture's rate over its frames' own times where the frames do not admit
// ffprobe's, and the duration to the end of the latest frame or measured sound (each only
// where the measure gives one). Where ffprobe's timestamp rate is twice its frame rate,
// the listed packets are fields, two to a frame, and are judged as such. The sound starts
// where its first packet lies when the decoder dropped a codec's lead-in from it (see
// kSoundGapSeconds).
void take_measure(ProbeInfo& info, MediaScan scan);

class ProbePrefetch;

// ffprobe first when there is one, then ffmpeg, with a "ProbeFallback" log line saying why
// ffprobe's answer was not used; when both fail, a "ProbeFailed" log line and
// FfprobeFailed with ffmpeg's failure text. Chapters that were not read (only ffprobe
// reads them) are a "ChaptersNotRead" log line. The stop token (the batch's
// cancellation or the per-file stall limit) kills a running probe; a stopped probe
// answers Cancelled without a log line, and the caller tells which of the two stopped
// it. A prefetch of this same input stands for the ffprobe run; while the job waits on
// it, the prefetch's own progress is the job's (`progressed`). ffmpeg measures the sound
// only `with_sound` (the sound is kept).
Result<ProbeInfo> probe_input(const std::filesystem::path& ffmpeg_path,
                              const std::optional<std::filesystem::path>& ffprobe_path,
                              const std::filesystem::path& input, bool with_sound, std::stop_token stop = {},
                              ProbePrefetch* prefetched = nullptr, const ProgressNote& progressed = [] {});

}  // namespace veloxa::engine
