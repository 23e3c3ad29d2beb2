// Peak memory of veloxa-ipc during a batch whose ffmpeg writes a great deal of output,
// against the host's own size when idle.
#include <fstream>
#include <sstream>
#include <thread>

#include "bench_support.h"
#include "ipc_session.h"

namespace {

// Takes the resident size, in KiB, from the VmRSS line of /proc/<pid>/status. stol skips the
// padding and stops at " kB". The result is 0 when the file or the line is missing.
long rss_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace

int main() {
  using namespace veloxa;
  using namespace veloxa::test_support;
  const bench::ClipFolder clips(5, {.rate = "30", .seconds = 6, .size = "320x240", .audio = false});
  IpcSession ipc;
  (void)ipc.call("cancel_conversion");
  const long idle = rss_kib(ipc.host_pid());
  long peak = idle;
  std::atomic<bool> running{true};
  // The sampler polls every 5 ms. Only it writes peak until join, and main reads peak only after
  // join.
  std::thread sampler([&] {
    while (running) {
      peak = std::max(peak, rss_kib(ipc.host_pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  JsonIn params = conversion_params(clips.path(), 15);
  params["keep_audio"] = false;
  params["use_custom_video_quality"] = true;
  params["video_quality"] = 30;
  (void)ipc.call("convert_videos", convert_args(params));
  running = false;
  sampler.join();
  std::printf("veloxa-ipc resident memory: idle %ld KiB, peak during the batch %ld KiB\n", idle, peak);
  // The goal is 4096 KiB above idle: with an idle of 20,000 KiB, the goal ratio is 24,096 / 20,000
  // = 1.205.
  std::printf("ratio: %.3f (goal: a few MB above idle, <= %.2f)\n", static_cast<double>(peak) / static_cast<double>(idle),
              (static_cast<double>(idle) + 4096.0) / static_cast<double>(idle));
}
