#include "engine/atempo.h"

#include <cmath>

#include "core/number_text.h"

namespace veloxa::engine {
namespace {

// Enough halvings to bring the largest finite double below 2, or doublings to bring the
// smallest positive one above 0.5.
constexpr int kMaxStages = 1100;

// Stage i of the stages as a filter: the fixed ones as "atempo=2.0" and "atempo=0.5", the
// last one, the rest, at full precision (also when it is 2 or 0.5 exactly).
std::string stage_filter(const std::vector<double>& stages, std::size_t i) {
  if (i + 1 < stages.size()) return stages[i] > 1.0 ? "atempo=2.0" : "atempo=0.5";
  return "atempo=" + double_text(stages[i]);
}

}  // namespace

std::vector<double> atempo_stages(double tempo) {
  std::vector<double> stages;
  double c = tempo;
  for (int n = 0; c > 2.0 && n < kMaxStages; ++n) {
    stages.push_back(2.0);
    c /= 2.0;
  }
  for (int n = 0; c < 0.5 && n < kMaxStages; ++n) {
    stages.push_back(0.5);
    c *= 2.0;
  }
  stages.push_back(c);
  return stages;
}

std::string atempo_chain(double tempo) {
  const std::vector<double> stages = atempo_stages(tempo);
  std::string chain;
  for (std::size_t i = 0; i < stages.size(); ++i) chain += (i > 0 ? "," : "") + stage_filter(stages, i);
  return chain;
}

std::string audio_retime_filter(const AudioRetime& retime) {
  std::string filter = sound_layout_filter(retime.pieces, kTempoSampleRate);
  // atempo lays its windows out from half a window before the first sample. Where the
  // sound begins or resumes after silence, it takes the next window from half a window
  // ahead, and the sound comes out that much early, more so with every stage, whose
  // output the next stretches further. Half a window of silence in front of the first
  // stage is what that stage skips, so the sound stays where it was. A later stage gets
  // sound the stage before has already spread over its overlapping windows: it leaves
  // the silence sooner and runs half as far ahead, so a quarter window makes up for it.
  // (adelay starts its output at timestamp 0 whatever its input's: the chain counts from
  // there and puts the sound's start in place at its end.)
  const std::vector<double> stages = atempo_stages(retime.tempo);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const std::uint32_t lead = i == 0 ? kTempoWindow / 2 : kTempoWindow / 4;
    filter += ",adelay=delays=" + std::to_string(lead) + "S:all=1," + stage_filter(stages, i);
  }
  if (retime.start > 0.0) {
    // adelay makes its silence a little at a time, however long the start.
    if (retime.start_as_silence)
      filter += ",adelay=delays=" + std::to_string(std::llround(retime.start * kTempoSampleRate)) + "S:all=1";
    else
      filter += ",asetpts=PTS+" + double_text(retime.start) + "/TB";
  }
  if (retime.sample_rate != kTempoSampleRate) filter += ",aresample=" + std::to_string(retime.sample_rate);
  if (retime.priming_samples > 0) filter += ",atrim=start_sample=" + std::to_string(retime.priming_samples);
  // The padding counts from the chain's first sample that is left after the priming trim.
  const double from = retime.start_as_silence ? 0.0 : retime.start;
  const double length =
      retime.pad_to.value_or(0.0) - from - static_cast<double>(retime.priming_samples) / retime.sample_rate;
  if (length > 0.0) filter += ",apad=whole_dur=" + double_text(length);
  return filter;
}

std::vector<SoundPiece> pieces_within_filter_bound(const MediaScan& scan, AudioRetime retime) {
  for (std::size_t most = kMaxSoundPieces / 2;
       most >= 2 && retime.pieces.size() > 2 && audio_retime_filter(retime).size() > kMaxAudioFilterBytes; most /= 2)
    retime.pieces = plan_sound_layout(scan, most).pieces;
  return retime.pieces;
}

}  // namespace veloxa::engine
