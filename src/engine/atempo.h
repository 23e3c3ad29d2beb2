#pragma once

#include <string>

namespace veloxa::engine {

// The audio filter that changes the tempo by a factor: stages of atempo=2.0 or
// atempo=0.5 while the rest lies outside 0.5..2.0, then the rest at full precision, so
// that the stages multiply to the exact factor. 4 gives "atempo=2.0,atempo=2"; 0.4
// gives "atempo=0.5,atempo=0.8". The number of stages is bounded, so a non-finite factor
// cannot loop for ever.
std::string atempo_chain(double tempo);

// The audio's whole retiming: its timestamps scaled by the video's speed factor, so that
// audio that starts late starts as late in the output (atempo keeps its first timestamp
// and counts on from there), then the tempo chain, then silence without end, which the
// output cuts at the video's end (-shortest): atempo's last stages drop a few
// milliseconds that slow motion stretches, and the audio would end before the video.
std::string audio_retime_filter(double tempo, double speed);

}  // namespace veloxa::engine
