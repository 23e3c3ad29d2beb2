#pragma once

#include <string_view>
#include <thread>

#include "engine/progress_tracker.h"
#include "platform/process.h"

namespace veloxa::engine {

// Reads a child's error output on a thread of its own, so that neither of its pipes can
// fill up and stall it; the thread ends when the child's standard error closes. The
// child must be ended (or killed) before the collector is destroyed. A thread that cannot
// be started throws, naming the thread (platform::start_thread).
class StderrCollector {
 public:
  StderrCollector(std::string_view thread_name, platform::PipeReader pipe);
  StderrCollector(const StderrCollector&) = delete;
  StderrCollector& operator=(const StderrCollector&) = delete;
  ~StderrCollector();

  // Waits for the end of the error output.
  const StderrTail& tail();

 private:
  platform::PipeReader pipe_;
  StderrTail tail_;
  std::thread thread_;
};

}  // namespace veloxa::engine
