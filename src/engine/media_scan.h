#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engine/stream_choice.h"
#include "engine/time_limit.h"

namespace veloxa::engine {

// Sound that resumes this long or longer after the sound before it ended leaves a gap; a
// shorter pause is none. ffmpeg's resampler, which fills gaps, starts at the same size.
inline constexpr double kSoundGapSeconds = 0.1;

// A stretch of sound without a gap, and how many seconds of sound it holds: fewer than
// its length where gaps inside it were merged away (see kMaxSoundRuns).
struct SoundRun {
  double start = 0.0;
  double end = 0.0;
  double held = 0.0;

  bool operator==(const SoundRun&) const = default;
};

// What a source really holds, from its packets, on the time line the conversion sees: the source's own, moved as ffmpeg
// moves it (its earliest stream start at 0). Nothing here comes from what a header or a tag claims: a download cut
// short, a header that claims hours, or timestamps that start late are measured as they are.
struct MediaScan {
  std::uint64_t picture_width = 0;
  std::uint64_t picture_height = 0;
  std::uint64_t picture_frames = 0;
  double picture_start = 0.0;  // the first frame's time
  double picture_last = 0.0;   // the latest frame's time
  // The last frame's end: its time plus one frame at the picture's rate (see
  // picture_end_at_rate). What a packet says of its own length is not taken: a container
  // can state anything there, and the encoded picture does not keep it.
  double picture_end = 0.0;
  // Frames per second over the frames' own times, pauses in the picture included, as a
  // simple ratio (whole frames over 1 to 12 seconds, or NTSC's thousands over 1001) where
  // one lies within the rounding of those times: 30 for millisecond times that average
  // 29.9999, 30000/1001 for NTSC's; as measured where none does. For a picture of one instant, from the length its
  // frame states, when it states one.
  std::optional<double> frame_rate;
  double picture_tick = 0.0;  // the seconds of one step of the picture's timestamps
  bool has_sound = false;
  std::vector<SoundRun> sound;  // in time order; empty without sound
  std::optional<std::uint32_t> sound_sample_rate;
  // The decoded sound changes its rate or channels on the way (damage can make an AAC
  // decoder switch to another layout): ffmpeg then sets the conversion's audio filters up
  // anew from there, which only a filter without pieces survives.
  bool sound_changes_format = false;
  // ffmpeg's description of the source lists chapters (whose times it does not give).
  bool lists_chapters = false;
};

// Whether the picture's frames can be at `rate` frames per second: they lie no closer
// together on average than that rate allows, give or take the rounding of their
// timestamps. A picture that pauses lies further apart, and can be at the rate; a rate
// that MP4 computes from stated lengths that the frames do not keep cannot. With fewer
// than two frames' times nothing tells against a rate.
bool frames_admit_rate(const MediaScan& scan, double rate);

// The picture's end when it runs at `rate`: its last frame lasts one frame.
double picture_end_at_rate(const MediaScan& scan, double rate);

// A scan whose ffmpeg neither reads the source nor lists a packet for this long is given
// up. ffmpeg can read for a long while without listing anything: through a damaged
// stretch of a recording, or the zeros of a download that was never filled in.
inline constexpr std::chrono::seconds kScanQuietLimit{30};
// Tests set this (whole seconds) to give up sooner; nothing else does.
inline constexpr const char* kTestOnlyScanQuietLimitVariable = "VELOXA_TEST_ONLY_SCAN_QUIET_LIMIT_SECONDS";

// At most this many runs of sound are kept: past it, the shortest gaps are merged away and
// are then filled with silence where they lie. Real recordings have a handful of gaps.
inline constexpr std::size_t kMaxSoundRuns = 4096;

// Reads ffmpeg's frame listing ("-f framecrc") a line at a time: the header's streams, then
// a line for each packet. The header is made by ffmpeg from the streams' own parameters,
// so no tag or file name can change it. The listing's first video stream is the picture
// and its first audio the sound, decoded: each of its packets lasts as many samples as
// the decoder made of it.
class FrameListReader {
 public:
  void read_line(std::string_view line);

  [[nodiscard]] MediaScan result() const;

 private:
  // A stream as the header gives it.
  struct Listed {
    SourceStream::Kind kind = SourceStream::Kind::Other;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::optional<std::uint32_t> sample_rate;
    double time_base = 0.0;  // seconds per tick
  };
  struct PictureTimes {
    std::uint64_t frames = 0;
    double first = 0.0;
    double last = 0.0;         // the latest frame time
    double last_length = 0.0;  // that frame's stated length, 0 when the listing gives none
    // The latest decoding time listed. ffmpeg lists a packet whose decoding time goes
    // back (a repeated or misplaced stretch of a damaged file) at the latest one instead;
    // such a packet is no frame of its own.
    std::optional<std::int64_t> last_decoding;
  };

  void read_header_line(std::string_view line);
  void read_packet_line(std::string_view line);
  void add_sound(double start, double length);
  void merge_shortest_gaps();

  std::map<int, Listed> listed_;
  std::optional<int> picture_stream_;
  std::optional<int> sound_stream_;
  PictureTimes picture_;
  std::vector<SoundRun> sound_;
};

// Lists the packets of the picture and the sound that a conversion of `input` takes (the
// same video streams left out, by their number among the video streams; ffmpeg's own
// choice of sound, `with_sound` false for none) and measures them. With no video stream
// left out, the picture is the one ffmpeg itself picks, as the conversion's ffmpeg will.
// It reads the whole source, as the conversion will; the picture's packets are listed as
// they are and the sound is decoded, which costs a small part of what decoding the
// picture would. `progressed` is called as the listing moves on; a stop kills ffmpeg, and
// so does an ffmpeg that neither reads nor lists anything for kScanQuietLimit. The
// failure is a text to follow the tool's name ("timed out ...", "could not read the
// source: ...").
Result<MediaScan, std::string> scan_media(const std::filesystem::path& ffmpeg_path, const std::filesystem::path& input,
                                          const std::vector<int>& discarded_videos, bool with_sound,
                                          std::stop_token stop, const ProgressNote& progressed);

}  // namespace veloxa::engine
