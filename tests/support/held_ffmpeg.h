#pragma once

// A resource folder whose ffmpeg is the build tree's, held at the first progress report of
// one source's conversion until the test releases it (held_ffmpeg.sh beside this file):
// the conversion is then still running whenever the test acts, however fast the machine.
// Its ffprobe is the build tree's.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "build_tree.h"
#include "scratch_folder.h"

namespace veloxa::test_support {

class HeldFfmpeg {
 public:
  // Holds the conversion of the source named `conversion_of` (a file name).
  explicit HeldFfmpeg(const std::string& conversion_of) {
    write_executable(folder_ / "binaries" / "ffmpeg",
                     "#!/bin/bash\nreal=" + quoted((kBuildResources / "binaries" / "ffmpeg").string()) +
                         "\nrelease=" + quoted(release_.string()) + "\nhold_conversion_of=" + quoted(conversion_of) +
                         "\nheld=" + quoted(held_.string()) + "\n. " + quoted(VELOXA_TEST_SUPPORT_DIR "/held_ffmpeg.sh") +
                         "\n");
    link_real_tool(folder_.path(), "ffprobe");
  }

  // The host's environment setting that gives it these tools.
  [[nodiscard]] std::string env() const { return "VELOXA_RESOURCE_DIR=" + folder_.path().string(); }

  // Waits until the conversion is held (at most `limit`): the process id of its stopped
  // ffmpeg, or none when it is not held in time.
  [[nodiscard]] std::optional<int> wait_until_held(std::chrono::seconds limit = 120s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // The file may name a conversion held earlier and killed since: only a stopped one counts.
      const std::string text = read_text(held_);
      const int pid = text.empty() ? 0 : std::stoi(text);
      if (pid > 0 && stopped(pid)) return pid;
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

  // Lets the held conversion, and any later one, run on.
  void release() const { write_text(release_, ""); }

 private:
  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  // Whether the process is stopped by a signal ("pid (command) T ...").
  static bool stopped(int pid) {
    const std::string stat = read_text(fs::path("/proc") / std::to_string(pid) / "stat");
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
  }

  ScratchFolder folder_{"veloxa-held-tools"};
  fs::path release_ = folder_ / "release";
  fs::path held_ = folder_ / "held";
};

}  // namespace veloxa::test_support
