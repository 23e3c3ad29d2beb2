// veloxa-ipc: the headless host. It reads one request per line on standard input,
// {"id":N,"cmd":"name","args":{...}}, and writes one JSON object per line on standard
// output: {"id":N,"ok":VALUE}, {"id":N,"err":VALUE} or {"event":"name","payload":VALUE}.
// Calls run concurrently; when standard input closes it waits for the started calls and
// exits 0. The same router, plugins and access rules as in the window serve here; the
// commands that need a window (dialogs, window destroy) are refused.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "core/app_handle.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/app_folders.h"
#include "platform/termination_signals.h"
#include "shell/app_data_folder.h"
#include "shell/ipc_envelope.h"
#include "shell/shell_core.h"

namespace {

using veloxa::Json;
using veloxa::shell::ipc_answer;

class LineWriter {
 public:
  void write(const Json& line) {
    const std::string text = veloxa::dump_json(line);
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class StdoutEvents : public veloxa::EventSink {
 public:
  explicit StdoutEvents(LineWriter& out) : out_(out) {}
  bool emit(std::string_view event, const Json& payload) override {
    out_.write(veloxa::shell::ipc_event(event, payload));
    return true;
  }

 private:
  LineWriter& out_;
};

}  // namespace

int main() {
  veloxa::platform::ignore_broken_pipe_signal();
  LineWriter out;
  StdoutEvents events(out);

  const auto data_folder = veloxa::shell::prepare_app_data_folder();

  veloxa::AppHandle app{.events = &events,
                        .resource_dir = veloxa::platform::resource_folder(),
                        .app_data_dir = data_folder};
  veloxa::shell::ShellCore core(app, nullptr, nullptr);
  // SIGTERM and SIGINT stop the work like Stop (children ended, partial outputs removed),
  // let the calls answer, and end the host. Of the two ways out, a signal and the end of
  // the input, the first one ends the host.
  std::atomic<bool> ending{false};
  // Should the handler fail to install, the signals end the host the default way.
  (void)veloxa::platform::on_termination_signal([&core, &ending](int signal) {
    core.controller().close();
    if (ending.exchange(true)) return;
    core.tasks().wait_idle();
    core.store().flush_all();
    std::fflush(nullptr);
    std::_Exit(128 + signal);
  });

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = veloxa::shell::read_ipc_message(line);
    // The answer carries the line's id whenever the line has one, even when it is refused.
    const Json id = std::move(request.id);
    if (!request.call) {
      out.write(ipc_answer(id, {.ok = false, .value = Json("invalid request line")}));
      continue;
    }
    core.router().handle(std::move(request.call->command), std::move(request.call->args),
                         [&out, id](veloxa::commands::CommandReply reply) { out.write(ipc_answer(id, reply)); });
  }
  core.tasks().wait_idle();
  if (ending.exchange(true))
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the signal's way out ends the host
  core.store().flush_all();
  // Ends without destroying `core`, which a late signal may still reach.
  std::fflush(nullptr);
  std::exit(0);
}
