/*
 * Picks the main video and audio streams by a score plus a bonus for default streams, skipping
 * attached pictures, and lists the other video streams by their index among video streams only.
 */
#include "engine/stream_choice.h"

namespace veloxa::engine {
namespace {

// ffmpeg's weight of a stream marked default: above any size or channel count it meets.
constexpr std::uint64_t kDefaultBonus = 5'000'000;

template <class Score>
std::optional<std::size_t> best_stream(const std::vector<SourceStream>& streams, SourceStream::Kind kind, Score score) {
  std::optional<std::size_t> best;
  std::uint64_t best_score = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const SourceStream& s = streams[i];
    if (s.kind != kind || s.attached_picture) continue;
    const std::uint64_t value = score(s) + (s.is_default ? kDefaultBonus : 0);
    // Strict comparison: on a tie the earlier stream wins, and the first eligible stream is taken
    // even at score 0.
    if (!best || value > best_score) {
      best_score = value;
      best = i;
    }
  }
  return best;
}

}  // namespace

std::optional<std::size_t> choose_video_stream(const std::vector<SourceStream>& streams) {
  // A default 1280x720 stream scores 921,600 + 5,000,000 and beats a 1920x1080 one at 2,073,600.
  return best_stream(streams, SourceStream::Kind::Video, [](const SourceStream& s) { return s.width * s.height; });
}

std::optional<std::size_t> choose_audio_stream(const std::vector<SourceStream>& streams) {
  return best_stream(streams, SourceStream::Kind::Audio, [](const SourceStream& s) { return s.channels; });
}

std::vector<int> other_video_positions(const std::vector<SourceStream>& streams, std::size_t chosen) {
  std::vector<int> others;
  int position = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].kind != SourceStream::Kind::Video) continue;
    // Positions count video streams only: for [audio, video, video] with chosen 2 the result is
    // {0}.
    if (i != chosen) others.push_back(position);
    ++position;
  }
  return others;
}

}  // namespace veloxa::engine
