#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/posix/last_error.h"
#include "platform/termination_signals.h"

namespace veloxa::platform {
namespace {

// The handler only writes the signal's number into a pipe (all it may safely do); a
// thread reads it and runs the host's code outside the signal context. A second signal
// ends the process from the handler itself, whatever the host's code is doing.
int signal_pipe[2] = {-1, -1};
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void note_signal(int signal) {
  if (received.exchange(signal) != 0) ::_exit(128 + signal);
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] auto written = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

Status<SystemError> on_termination_signal(std::function<void(int)> on_signal) {
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return last_error("pipe2");
  // A full pipe drops the byte instead of blocking the handler.
  ::fcntl(signal_pipe[1], F_SETFL, O_NONBLOCK);
  std::thread([on_signal = std::move(on_signal)] {
    unsigned char byte = 0;
    ssize_t n;
    do {
      n = ::read(signal_pipe[0], &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) on_signal(byte);
  }).detach();
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and waits go on (the host's own reading of its input among them).
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return Ok{};
}

int received_termination_signal() { return received; }

void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace veloxa::platform
