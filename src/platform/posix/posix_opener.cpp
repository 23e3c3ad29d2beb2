#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "core/app_error.h"
#include "platform/opener.h"
#include "platform/process.h"

namespace veloxa::platform {
namespace {

// How long a launch may take before it counts as done.
constexpr std::chrono::seconds kLaunchWait{5};

struct LauncherEnd {
  std::optional<ExitStatus> status;  // absent while the launcher still runs
  std::string error_text;
};

// Waits for the launcher's own exit, not for the end of its error pipe: the
// application it starts inherits that pipe and may keep it open for as long as it runs.
Result<LauncherEnd, SystemError> wait_for_launcher(ChildProcess& launcher) {
  LauncherEnd end;
  PipeReader& err = launcher.stderr_pipe();
  bool err_open = true;
  const auto read_available = [&](int timeout_ms) {
    pollfd fd{err.fd(), POLLIN, 0};
    while (err_open && ::poll(&fd, 1, timeout_ms) > 0) {
      char chunk[4096];
      const ssize_t n = ::read(err.fd(), chunk, sizeof chunk);
      if (n <= 0) err_open = false;
      else append_captured(end.error_text, {chunk, static_cast<std::size_t>(n)});
      timeout_ms = 0;
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + kLaunchWait;
  for (;;) {
    const auto exited = TRY(launcher.try_wait());
    if (exited) {
      end.status = exited;
      read_available(0);
      return end;
    }
    if (std::chrono::steady_clock::now() >= deadline) return end;
    if (err_open) read_available(20);
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A launcher that still runs after the wait runs the application itself (xdg-open does
// so without a desktop session), so it must live on: a thread keeps draining its error
// pipe, which the application inherits and would otherwise fail to write to, and reaps it
// once it has ended. Killing it would end the application the user just opened.
void leave_running(ChildProcess launcher) {
  std::thread([launcher = std::move(launcher)]() mutable {
    PipeReader& err = launcher.stderr_pipe();
    bool reaped = false;
    for (bool err_open = err.valid(); err_open;) {
      if (!reaped) {
        const auto exited = launcher.try_wait();
        reaped = !exited || exited.value().has_value();
      }
      pollfd fd{err.fd(), POLLIN, 0};
      if (::poll(&fd, 1, 200) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(err.fd(), chunk, sizeof chunk);
      if (n == 0 || (n < 0 && errno != EINTR)) err_open = false;
    }
    if (!reaped) (void)launcher.wait();
  }).detach();
}

// xdg-open is looked up on PATH, so a desktop (or a test) can supply its own.
std::filesystem::path launcher_program() { return find_on_path("xdg-open").value_or("xdg-open"); }

// "--" is not understood by xdg-open; a target that starts with "-" is made a path.
std::string launcher_argument(const std::string& target) {
  return target.starts_with("-") ? "./" + target : target;
}

}  // namespace

Status<std::string> launch_with_default_app(const std::string& target) {
  auto started = spawn_detached(launcher_program(), {launcher_argument(target)});
  if (!started) return "failed to run xdg-open: " + os_error_text(started.error());
  return Ok{};
}

Status<std::string> open_with_default_app(const std::string& target) {
  auto spawned =
      ChildProcess::spawn({.program = launcher_program(),
                           .args = {launcher_argument(target)},
                           .capture_stderr = true,
                           .lifetime = ChildLifetime::Independent});
  if (!spawned) return "failed to run xdg-open: " + os_error_text(spawned.error());
  ChildProcess launcher = std::move(spawned).value();
  auto waited = wait_for_launcher(launcher);
  if (!waited) return "failed to run xdg-open: " + os_error_text(waited.error());
  // Still running after the wait: without a desktop session xdg-open runs the
  // application itself in the foreground, so the launch counts as done.
  if (!waited.value().status) {
    leave_running(std::move(launcher));
    return Ok{};
  }
  const ExitStatus& status = *waited.value().status;
  if (!status.success()) {
    std::string text = "xdg-open failed";
    if (status.code) text += " with exit code " + std::to_string(*status.code);
    auto err = waited.value().error_text;
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    if (!err.empty()) text += ": " + err;
    return text;
  }
  return Ok{};
}

}  // namespace veloxa::platform
