#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/sound_layout.h"

namespace veloxa::engine {

// The tempo factors of the stages that change the tempo by `tempo`: 2.0 or 0.5 while the
// rest lies outside 0.5..2.0, then the rest at full precision, so that the stages
// multiply to the exact factor. The number of stages is bounded, so a non-finite factor
// cannot loop for ever.
std::vector<double> atempo_stages(double tempo);

// The stages as a filter chain: 4 gives "atempo=2.0,atempo=2"; 0.4 gives
// "atempo=0.5,atempo=0.8".
std::string atempo_chain(double tempo);

// The tempo stages run at 48 kHz whatever the source's rate, so that their windows
// (atempo's power of two at or above 1/24 s of samples) are always 2048 samples long.
inline constexpr std::uint32_t kTempoSampleRate = 48000;
inline constexpr std::uint32_t kTempoWindow = 2048;

// What the audio's retiming depends on.
struct AudioRetime {
  double tempo = 1.0;  // target rate / source rate
  double speed = 1.0;  // source rate / target rate, the factor of every timestamp
  // The sample rate the sound is encoded at; the chain ends at it.
  std::uint32_t sample_rate = kTempoSampleRate;
  // How the source's sound is laid out before it is retimed (see sound_layout.h); none:
  // the sound as it comes.
  std::vector<SoundPiece> pieces;
  // Where the sound starts in the output, in seconds after the file's start: sound that
  // starts late starts as late, times the speed factor.
  double start = 0.0;
  // The start is made of silence from the file's start, for a container that records no
  // start times (AVI plays every stream from its start).
  bool start_as_silence = false;
  // Samples taken off the start for the encoder's priming, for a container that cannot
  // tell a player to skip them (AVI).
  std::uint32_t priming_samples = 0;
  // How long the sound lasts at least, in seconds of the output from the file's start:
  // to the picture's end. Shorter sound is padded with silence to it; longer sound is kept.
  // Without it, nothing is padded.
  std::optional<double> pad_to;
};

// The audio's whole retiming, in order:
// - the source's sound laid out at 48 kHz in floating point, its gaps kept as silence
//   inside the picture's span and closed up after it (sound_layout_filter);
// - the tempo stages, each after silence that makes up for how early its windows put the
//   sound (see the definition), on a time line that starts at 0;
// - the sound's start, the encoded rate, the priming trim, and the padding to the
//   picture's end.
std::string audio_retime_filter(const AudioRetime& retime);

// The pieces of `retime`, the scan's sound as plan_sound_layout lays it out, where the text
// of the whole audio filter stays within kMaxAudioFilterBytes; else the scan laid out anew
// in as many pieces as keep it there: the bound on pieces is halved while it is longer,
// and the shortest gaps are then filled by the resampler.
std::vector<SoundPiece> pieces_within_filter_bound(const MediaScan& scan, AudioRetime retime);

}  // namespace veloxa::engine
