// veloxa-ipc: the headless host. It reads one request per line on standard input,
// {"id":N,"cmd":"name","args":{...}}, and writes one JSON object per line on standard
// output: {"id":N,"ok":VALUE}, {"id":N,"err":VALUE} or {"event":"name","payload":VALUE}.
// Calls run concurrently; when standard input closes it waits for the started calls and
// exits 0. The same router, plugins and access rules as in the window serve here; the
// commands that need a window (dialogs, window destroy) are refused.
#include <algorithm>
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
using veloxa::shell::kMaxRequestLineBytes;

// A request line growing past this many bytes gets room for the longest one.
constexpr std::size_t kReserveAllAfter = std::size_t{1} << 20;

// Writes whole lines on standard output, one at a time, each flushed at once. A signal's
// way out closes it instead of flushing every stdio stream, which would wait for the
// lock of standard input while a thread reads from it.
class LineWriter {
 public:
  void write(const Json& line) {
    const std::string text = veloxa::dump_json(line) + '\n';
    std::lock_guard lock(mutex_);
    if (closed_) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  // Waits for the line being written, if any (at most a second: the reader of standard
  // output may have stopped reading), and writes nothing after it.
  void close() {
    if (!mutex_.try_lock_for(std::chrono::seconds(1))) return;
    closed_ = true;
    mutex_.unlock();
  }

 private:
  std::timed_mutex mutex_;
  bool closed_ = false;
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

enum class LineRead { kLine, kTooLong, kEnd };

// Reads the next line of standard input into `line`, without its newline, in chunks.
// Of a line longer than kMaxRequestLineBytes, `line` keeps the first part only.
LineRead read_request_line(std::string& line) {
  static char chunk[1 << 16];
  line.clear();
  bool too_long = false;
  for (;;) {
    std::cin.getline(chunk, sizeof chunk);
    auto got = static_cast<std::size_t>(std::cin.gcount());
    const bool chunk_full = std::cin.fail() && !std::cin.eof() && !std::cin.bad();
    if (chunk_full) std::cin.clear();
    else if (!std::cin.eof() && got > 0) --got;  // the newline, counted but not stored
    else if (got == 0 && line.empty() && !too_long) return LineRead::kEnd;
    const std::size_t room = kMaxRequestLineBytes - line.size();
    if (got > room) too_long = true;
    // Past the first megabyte, room for the longest line is reserved at once (memory is
    // used only as it is written): growing step by step would copy tens of megabytes and
    // hold both copies for a moment.
    if (line.size() + got > line.capacity() && line.capacity() >= kReserveAllAfter) line.reserve(kMaxRequestLineBytes);
    line.append(chunk, std::min(got, room));
    if (!chunk_full) return too_long ? LineRead::kTooLong : LineRead::kLine;
  }
}

}  // namespace

int main() {
  veloxa::platform::ignore_broken_pipe_signal();
  // Standard input gets a buffer of its own, apart from C's stdin and its lock.
  std::ios::sync_with_stdio(false);
  LineWriter out;
  StdoutEvents events(out);

  const auto data_folder = veloxa::shell::prepare_app_data_folder();

  veloxa::AppHandle app{.events = &events,
                        .resource_dir = veloxa::platform::resource_folder(),
                        .app_data_dir = data_folder};
  veloxa::shell::ShellCore core(app, nullptr, nullptr);
  // SIGTERM and SIGINT stop the work like Stop (children ended, partial outputs removed),
  // give the calls a few seconds to answer, and end the host, whether or not its input is
  // still open. Of the two ways out, a signal and the end of the input, the first one
  // ends the host.
  std::atomic<bool> ending{false};
  // Should the handler fail to install, the signals end the host the default way.
  (void)veloxa::platform::on_termination_signal([&core, &out, &ending](int signal) {
    if (ending.exchange(true)) {
      // The input has ended and every call has answered: the host is exiting already.
      return;
    }
    (void)core.shut_down(veloxa::shell::kShutdownLimit);
    out.close();
    std::_Exit(128 + signal);
  });

  std::string line;
  for (LineRead read; !ending && (read = read_request_line(line)) != LineRead::kEnd;) {
    if (read == LineRead::kTooLong) {
      const std::string refusal = "request line longer than " + std::to_string(kMaxRequestLineBytes >> 20) + " MiB";
      out.write(ipc_answer(veloxa::shell::read_ipc_id(line), {.ok = false, .value = Json(refusal)}));
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = veloxa::shell::read_ipc_message(line);
    // The answer carries the line's id whenever the line has one, even when it is refused.
    const Json id = std::move(request.id);
    if (!request.call) {
      const std::string refusal =
          request.too_many_values ? veloxa::shell::too_many_values_refusal() : "invalid request line";
      out.write(ipc_answer(id, {.ok = false, .value = Json(refusal)}));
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
