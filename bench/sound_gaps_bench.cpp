// The conversion of a picture of 5,000 s whose sound pauses 1,000 times (half a second of
// sound every five seconds, as a motion-triggered recorder keeps it) against the same
// picture with sound all along: the time each takes through convert_videos, and the peak
// memory of ffmpeg while it converts.
#include <algorithm>
#include <cstdlib>

#include "bench_support.h"
#include "ipc_session.h"
#include "process_memory.h"

namespace {

using namespace veloxa;
using namespace veloxa::test_support;

// A clip with the sound given, in a folder of its own.
struct GapClip {
  explicit GapClip(const std::string& sound) {
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=1:duration=5000", "-f", "lavfi", "-i", sound,
                      "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", (folder / "clip.mkv").string()});
  }
  ScratchFolder folder{"veloxa-bench"};
};

struct Run {
  double seconds = 1e300;
  std::size_t peak = 0;
};

// Converts the clip (1 -> 4 fps) and keeps the shortest time and the largest peak so far.
void convert(IpcSession& ipc, const GapClip& clip, Run& run) {
  JsonIn params = conversion_params(clip.folder.path(), 4);
  FfmpegPeakWatch watch(clip.folder.path().string());
  run.seconds = std::min(run.seconds, bench::seconds_of([&] {
    if (!ipc.call("convert_videos", convert_args(params)).ok) std::abort();
  }));
  run.peak = std::max(run.peak, watch.stop());
}

}  // namespace

int main() {
  const GapClip gaps("sine=frequency=440:sample_rate=48000:duration=500,asetpts='PTS+floor(T*2)*4.5/TB'");
  const GapClip steady("sine=frequency=440:sample_rate=48000:duration=5000");
  IpcSession ipc;
  Run with_gaps;
  Run without_gaps;
  // Alternate the two, so that other load on the machine weighs on both alike.
  for (int round = 0; round < 2; ++round) {
    convert(ipc, steady, without_gaps);
    convert(ipc, gaps, with_gaps);
  }
  bench::print_ratio("converting with 1,000 gaps in the sound", with_gaps.seconds, without_gaps.seconds, 1.5);
  std::printf("ffmpeg's peak memory: %zu MiB with the gaps, %zu MiB without (goal: at most 40 MiB more)\n",
              with_gaps.peak >> 20, without_gaps.peak >> 20);
}
