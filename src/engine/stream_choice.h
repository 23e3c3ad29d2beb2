#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace veloxa::engine {

// What the choice of a source's streams looks at, from ffprobe or ffmpeg's description.
struct SourceStream {
  enum class Kind { Video, Audio, Other };
  int index = 0;  // the stream's number in the source
  Kind kind = Kind::Other;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t channels = 0;
  bool is_default = false;
  bool attached_picture = false;  // a cover picture, not a video
};

// The video stream a conversion encodes, as ffmpeg picks one by default (the largest
// picture, a stream marked default first, the first of equals),
// except that a cover picture is never taken: a file whose only picture is a cover has
// no video. The position in `streams`, or nothing.
std::optional<std::size_t> choose_video_stream(const std::vector<SourceStream>& streams);

// The audio stream ffmpeg keeps by default: the most channels, a stream marked default
// first, the first of equals. The position in `streams`, or nothing.
std::optional<std::size_t> choose_audio_stream(const std::vector<SourceStream>& streams);

// The video streams other than the chosen one (cover pictures included), by their number
// among the video streams (0 for the first; `streams` in the source's order): the
// conversion leaves them out, so that ffmpeg encodes the stream whose rate and duration
// the retime was computed from.
std::vector<int> other_video_positions(const std::vector<SourceStream>& streams, std::size_t chosen);

}  // namespace veloxa::engine
