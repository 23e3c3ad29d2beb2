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

}  // namespace veloxa::engine
