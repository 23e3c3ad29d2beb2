// convert_videos over 20 one-second clips against the same 20 ffmpeg command lines, taken
// from the log, run directly one after another.
#include <algorithm>
#include <sstream>
#include <vector>

#include "bench_support.h"
#include "ipc_session.h"

namespace {

// The arguments of a logged command line (paths here hold no spaces or quotes).
std::vector<std::string> split_words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

int main() {
  using namespace veloxa;
  using namespace veloxa::test_support;
  const bench::ClipFolder clips(20, {.rate = "30", .seconds = 1, .size = "160x120"});
  const JsonIn params = conversion_params(clips.path(), 60);

  // The log of the first batch gives the 20 command lines of the baseline.
  IpcSession ipc;
  const auto run_batch = [&] {
    if (!ipc.call("convert_videos", convert_args(params)).ok) std::abort();
  };
  run_batch();
  std::vector<std::vector<std::string>> commands;
  std::istringstream log(ipc.log_text());
  for (std::string line; std::getline(log, line);) {
    const auto at = line.find("] [FFMPEG CMD] ");
    if (at != std::string::npos) commands.push_back(split_words(line.substr(at + 15)));
  }
  if (commands.size() != 20) return 1;
  const auto run_direct = [&] {
    for (const auto& words : commands) {
      platform::SpawnOptions options{.program = words[0], .args = {words.begin() + 1, words.end()}};
      auto run = platform::run_and_capture(options);
      if (!run || !run->status.success()) std::abort();
    }
  };

  // Alternate the two and keep the best of each, so that caches and other load on the
  // machine weigh on both alike.
  double batch = 1e300;
  double direct = 1e300;
  for (int round = 0; round < 3; ++round) {
    direct = std::min(direct, bench::seconds_of(run_direct));
    batch = std::min(batch, bench::seconds_of(run_batch));
  }
  bench::print_ratio("convert_videos over 20 clips", batch, direct, 1.03);
}
