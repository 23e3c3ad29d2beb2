#pragma once

#include <functional>

#include "core/result.h"
#include "core/system_error.h"

namespace veloxa::platform {

// Calls `on_signal` with the signal's number, on a thread of its own, when the process
// first receives SIGTERM or SIGINT, so that a host can stop its work cleanly (end its
// children, remove what it left half-written) before it exits. A second signal ends the
// process at once, with exit code 128 + its number. Install it once, early in main. On
// failure the signals keep their default action.
Status<SystemError> on_termination_signal(std::function<void(int)> on_signal);

// The signal that `on_termination_signal` has received, or 0.
int received_termination_signal();

// Lets a write to a pipe whose reader has gone fail with EPIPE instead of ending the process.
void ignore_broken_pipe_signal();

}  // namespace veloxa::platform
