#pragma once

#include <string>

namespace veloxa::engine {

// The audio filter that changes the tempo by a factor: stages of atempo=2.0 or
// atempo=0.5 while the rest lies outside 0.5..2.0, then the rest at full precision, so
// that the stages multiply to the exact factor. 4 gives "atempo=2.0,atempo=2"; 0.4
// gives "atempo=0.5,atempo=0.8". The number of stages is bounded, so a non-finite factor
// cannot loop for ever.
std::string atempo_chain(double tempo);

}  // namespace veloxa::engine
