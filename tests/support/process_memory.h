#pragma once

// The memory a process has taken, for the tests that bound it, and whether this build
// runs under AddressSanitizer, whose shadow memory and quarantine of freed blocks make
// such a bound meaningless.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "ipc_session.h"
#include "scratch_folder.h"

namespace veloxa::test_support {

// GCC and clang tell it differently.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// The peak resident memory of a process so far, in bytes, from /proc; SIZE_MAX when it
// cannot be read.
inline std::size_t peak_memory_bytes(int pid) {
  const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
  const auto peak = status.find("VmHWM:");
  return peak == std::string::npos ? SIZE_MAX : std::stoull(status.substr(peak + 6)) * 1024;
}

// The peak memory of the ffmpeg processes working on `mentioned` while it runs, the largest
// of them, read from /proc every few milliseconds (a process's peak only grows).
class FfmpegPeakWatch {
 public:
  explicit FfmpegPeakWatch(std::string mentioned)
      : watcher_([this, text = std::move(mentioned)] {
          while (!done_) {
            for (const int pid : ffmpeg_processes_mentioning(text)) {
              const std::size_t peak = peak_memory_bytes(pid);
              if (peak != SIZE_MAX && peak > peak_) peak_ = peak;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  FfmpegPeakWatch(const FfmpegPeakWatch&) = delete;
  FfmpegPeakWatch& operator=(const FfmpegPeakWatch&) = delete;
  ~FfmpegPeakWatch() { stop(); }

  std::size_t stop() {
    done_ = true;
    if (watcher_.joinable()) watcher_.join();
    return peak_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> peak_{0};
  std::thread watcher_;
};

}  // namespace veloxa::test_support
