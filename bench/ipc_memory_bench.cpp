// Peak memory of veloxa-ipc during a batch whose ffmpeg writes a great deal of output,
// against the host's own size when idle.
#include <fstream>
#include <sstream>
#include <thread>

#include "bench_support.h"

namespace {

long rss_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

int main() {
  using namespace veloxa;
  bench::Scratch scratch;
  const auto in = scratch.path() / "in";
  if (!bench::make_clips(in, 5, "testsrc2=size=320x240:rate=30:duration=6")) return 1;
  bench::Host host(scratch);
  (void)host.call("cancel_conversion", JsonIn::object());
  const long idle = rss_kib(host.pid());
  long peak = idle;
  std::atomic<bool> running{true};
  std::thread sampler([&] {
    while (running) {
      peak = std::max(peak, rss_kib(host.pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const JsonIn params = {{"input_folder", in.string()}, {"output_folder", ""},     {"target_fps", 15},
                         {"cpu_limit", 100},            {"keep_audio", false},     {"audio_bitrate", 128},
                         {"use_custom_video_quality", true}, {"video_quality", 30}, {"files", JsonIn::array()}};
  (void)host.call("convert_videos", {{"params", params}});
  running = false;
  sampler.join();
  std::printf("veloxa-ipc resident memory: idle %ld KiB, peak during the batch %ld KiB\n", idle, peak);
  std::printf("ratio: %.3f (goal: a few MB above idle, <= %.2f)\n", static_cast<double>(peak) / static_cast<double>(idle),
              (static_cast<double>(idle) + 4096.0) / static_cast<double>(idle));
}
