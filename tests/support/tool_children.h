#pragma once

// Stand-in tools that start a child of their own, as a wrapper script does, and record
// both process ids; and whether those processes still run.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"

namespace veloxa::test_support {

// Shell text that starts `sleep` as a child (not in its own place, as exec would),
// appends the shell's and the child's process ids to the file, one per line, and waits.
inline std::string sleep_in_a_child_recording_pids(const fs::path& pid_file, int seconds = 600) {
  return "echo $$ >> '" + pid_file.string() + "'; sleep " + std::to_string(seconds) + " & echo $! >> '" +
         pid_file.string() + "'; wait\n";
}

// The process ids written to the file, once it holds at least `count` of them (at most
// `limit`); fewer when it does not in time.
inline std::vector<int> recorded_pids(const fs::path& pid_file, std::size_t count,
                                      std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<int> pids;
    const std::string text = read_text(pid_file);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      pids.push_back(std::stoi(text.substr(at, end - at)));
    if (pids.size() >= count || std::chrono::steady_clock::now() >= deadline) return pids;
    std::this_thread::sleep_for(20ms);
  }
}

// Whether the process runs: it exists and has not exited (a zombie has).
inline bool process_lives(int pid) {
  const std::string stat = read_text(fs::path("/proc") / std::to_string(pid) / "stat");
  // "pid (command) state ...": the command may hold blanks and parentheses.
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// The processes among `pids` that still run after waiting up to `limit` for them to end
// (a killed child that another process must reap may take a moment).
inline std::vector<int> still_running(const std::vector<int>& pids, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<int> live;
    for (const int pid : pids)
      if (process_lives(pid)) live.push_back(pid);
    if (live.empty() || std::chrono::steady_clock::now() >= deadline) return live;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace veloxa::test_support
