#include "engine/atempo.h"

#include "core/number_text.h"

namespace veloxa::engine {
namespace {

// Enough halvings to bring the largest finite double below 2, or doublings to bring the
// smallest positive one above 0.5.
constexpr int kMaxStages = 1100;

}  // namespace

std::string atempo_chain(double tempo) {
  std::string chain;
  double c = tempo;
  for (int n = 0; c > 2.0 && n < kMaxStages; ++n) {
    chain += "atempo=2.0,";
    c /= 2.0;
  }
  for (int n = 0; c < 0.5 && n < kMaxStages; ++n) {
    chain += "atempo=0.5,";
    c *= 2.0;
  }
  chain += "atempo=" + double_text(c);
  return chain;
}

std::string audio_retime_filter(double tempo, double speed) {
  // The output is cut after the first silence block that reaches past the video's end,
  // so the blocks are kept short (ffmpeg's default is 4096 samples, 93 ms at 44.1 kHz).
  return "asetpts=PTS*" + double_text(speed) + "," + atempo_chain(tempo) + ",apad=packet_size=256";
}

}  // namespace veloxa::engine
