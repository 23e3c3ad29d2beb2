/*
 * The thread fills tail_ by reading pipe_ to its end; tail() and the destructor join it first, so
 * tail_ is read only once writing has finished.
 */
#include "engine/stderr_collector.h"

#include "platform/thread_start.h"

namespace veloxa::engine {

StderrCollector::StderrCollector(std::string_view thread_name, platform::PipeReader pipe)
    : pipe_(std::move(pipe)),
      thread_(platform::start_thread(thread_name, [this] { tail_ = collect_stderr_tail(pipe_); })) {}

StderrCollector::~StderrCollector() {
  if (thread_.joinable()) thread_.join();
}

const StderrTail& StderrCollector::tail() {
  if (thread_.joinable()) thread_.join();
  return tail_;
}

}  // namespace veloxa::engine
