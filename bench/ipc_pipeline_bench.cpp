// Calls answered per second when 10,000 get_video_files calls reach veloxa-ipc at once,
// against 1,000: the calls queue for the scan permit, and each hand-over of the permit
// should cost the same however many wait. The host's processor time per call is shown
// beside it, as it varies less with the machine's other work.
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "ipc_session.h"

namespace {

using namespace veloxa;
using namespace veloxa::test_support;

struct Run {
  double calls_per_second = 0.0;
  double cpu_seconds_per_call = 0.0;
};

// The processor time (user and system) a process has used so far.
double cpu_seconds(int pid) {
  std::istringstream stat(read_text("/proc/" + std::to_string(pid) + "/stat"));
  std::string skipped;
  // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
  std::getline(stat, skipped, ')');
  double ticks = 0.0;
  for (int field = 1; field <= 13 && stat >> skipped; ++field)
    if (field >= 12) ticks += std::stod(skipped);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Sends `calls` scans of an empty folder in one write, then waits for every answer.
Run pipelined_scans(int calls) {
  const ScratchFolder folder("veloxa-bench");
  IpcSession ipc;
  (void)ipc.call("cancel_conversion");  // the host is up and reading
  std::string lines;
  for (int i = 0; i < calls; ++i) {
    const JsonIn request = {{"id", 1000 + i}, {"cmd", "get_video_files"}, {"args", {{"folderPath", folder.path().string()}}}};
    lines += request.dump() + (i + 1 < calls ? "\n" : "");
  }
  const double cpu_before = cpu_seconds(ipc.host_pid());
  const double seconds = bench::seconds_of([&] {
    ipc.send_line(lines);
    if (!ipc.wait_for_replies(static_cast<std::size_t>(calls) + 1, std::chrono::seconds(600)))
      report_fixture_failure("not every call was answered");
  });
  return {calls / seconds, (cpu_seconds(ipc.host_pid()) - cpu_before) / calls};
}

// The best of a few runs: the machine's other work only ever slows a run down.
Run best_of(int calls, int runs) {
  Run best{0.0, 1e9};
  for (int run = 0; run < runs; ++run) {
    const Run r = pipelined_scans(calls);
    best = {std::max(best.calls_per_second, r.calls_per_second), std::min(best.cpu_seconds_per_call, r.cpu_seconds_per_call)};
  }
  return best;
}

}  // namespace

int main() {
  const Run few = best_of(1000, 5);
  const Run many = best_of(10'000, 5);
  std::printf("get_video_files answered per second: %.0f of 10,000 pipelined calls vs %.0f of 1,000\n",
              many.calls_per_second, few.calls_per_second);
  std::printf("host processor time per call: %.1f us vs %.1f us\n", many.cpu_seconds_per_call * 1e6,
              few.cpu_seconds_per_call * 1e6);
  std::printf("ratio: %.3f (goal: near 1)\n", many.calls_per_second / few.calls_per_second);
}
