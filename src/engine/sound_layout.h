#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/media_scan.h"

namespace veloxa::engine {

// A piece of the source's sound, on the conversion's time line (seconds): the sound from
// `from`, cut at `to` when there is one and then padded with silence up to it. The pieces
// of a layout follow each other without overlap.
struct SoundPiece {
  double from = 0.0;
  std::optional<double> to;
  // The sound from the first gap past the picture's end on: its gaps are closed up, so
  // that no silence of a gap lengthens the output there.
  bool closed_up = false;

  bool operator==(const SoundPiece&) const = default;
};

// How the kept sound is laid out against its picture, from what the source holds.
struct SoundLayout {
  // Where the sound starts on the time line, never after the picture's end: sound that
  // begins later is moved up to it, as a gap after the picture is closed up.
  double start = 0.0;
  // In order; a single plain piece is the sound as it comes, its small gaps filled where
  // they lie.
  std::vector<SoundPiece> pieces;
};

// A gap inside the picture's span at least this long is silence made by a piece's padding,
// which comes a little at a time, rather than by ffmpeg's resampler, which holds all of a
// gap's silence in memory at once (gigabytes for an hour).
inline constexpr double kSilencePieceSeconds = 1.0;

// At most this many pieces: the longest gaps become their ends, the rest are filled by the
// resampler, one at a time. Each piece costs ffmpeg some tens of kilobytes for the whole
// conversion, so a thousand of them cost it some tens of megabytes; recordings that pause
// their sound (motion-triggered ones, say) hold dozens or hundreds of gaps.
inline constexpr std::size_t kMaxSoundPieces = 1024;

// Gaps inside the picture's span stay, as silence where they lie; sound after the
// picture's end is kept without its gaps. Sound that runs past the picture is not cut.
// At most `most_pieces` pieces (2 at least): the longest gaps become their ends.
SoundLayout plan_sound_layout(const MediaScan& scan, std::size_t most_pieces = kMaxSoundPieces);

// The audio filter is handed to ffmpeg as one argument, which Linux takes up to 128 KiB
// long; its text is kept within this many bytes, with room to spare, by laying the sound
// out in fewer pieces where it would be longer (see audio_retime_filter).
inline constexpr std::size_t kMaxAudioFilterBytes = 100'000;

// The filters that lay the pieces out on a time line that starts at the sound's start,
// at `rate` samples per second in floating point, ready for the tempo stages. The sound is
// cut into its pieces where they begin, each sample going to one piece only, so the
// filters' work does not grow with the number of pieces; the pieces are joined in order,
// and the resampler then fills the short gaps left inside them.
std::string sound_layout_filter(const std::vector<SoundPiece>& pieces, std::uint32_t rate);

}  // namespace veloxa::engine
