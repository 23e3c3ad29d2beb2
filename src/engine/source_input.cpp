#include "engine/source_input.h"

#include <algorithm>

namespace veloxa::engine {

std::vector<std::string> source_input_options() {
  // The containers of the listed video extensions (mp4 and mov, mkv and webm, avi), and
  // MPEG-TS and FLV, which downloaded videos are often saved in under an .mp4 name.
  return {"-protocol_whitelist", "file", "-format_whitelist", "mov,matroska,avi,mpegts,flv"};
}

void add_source_input_options(std::vector<std::string>& args) {
  const auto options = source_input_options();
  args.insert(std::find(args.begin(), args.end(), "-i"), options.begin(), options.end());
}

}  // namespace veloxa::engine
