#pragma once

// Shared bits of the benchmarks: a scratch folder, a clock, and a veloxa-ipc session
// driven line by line.

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/process.h"

namespace veloxa::bench {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "veloxa-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

template <class F>
double seconds_of(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void print_ratio(const char* what, double measured, double baseline, double goal) {
  std::printf("%s: %.4f s vs baseline %.4f s\nratio: %.3f (goal <= %.2f)\n", what, measured, baseline,
              measured / baseline, goal);
}

// Writes `count` H.264 clips clip0.mp4, clip1.mp4, ... into `folder` from ffmpeg's test
// source `video` (a lavfi description), with a sine tone of `audio_seconds` when that
// is above 0. Returns false when ffmpeg fails.
inline bool make_clips(const fs::path& folder, int count, const std::string& video, int audio_seconds = 0) {
  fs::create_directories(folder);
  const auto ffmpeg = fs::path(VELOXA_BUILD_RESOURCES) / "binaries" / "ffmpeg";
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i", video};
    if (audio_seconds > 0) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=duration=" + std::to_string(audio_seconds)});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast"});
    if (audio_seconds > 0) args.insert(args.end(), {"-c:a", "aac"});
    args.push_back((folder / ("clip" + std::to_string(i) + ".mp4")).string());
    auto made = platform::run_and_capture({.program = ffmpeg, .args = std::move(args)});
    if (!made || !made->status.success()) return false;
  }
  return true;
}

// veloxa-ipc with its own data folder and a silent xdg-open.
class Host {
 public:
  explicit Host(const Scratch& scratch) {
    const fs::path bin = scratch.path() / "bin";
    fs::create_directories(bin);
    const fs::path opener = bin / "xdg-open";
    std::FILE* f = std::fopen(opener.c_str(), "w");
    std::fputs("#!/bin/sh\nexit 0\n", f);
    std::fclose(f);
    fs::permissions(opener, fs::perms::owner_all);
    const char* path_env = std::getenv("PATH");
    auto spawned = platform::ChildProcess::spawn(
        {.program = VELOXA_IPC_PATH,
         .capture_stdout = true,
         .pipe_stdin = true,
         .extra_env = {"XDG_DATA_HOME=" + (scratch.path() / "data").string(),
                       "VELOXA_RESOURCE_DIR=" + std::string(VELOXA_BUILD_RESOURCES),
                       "PATH=" + bin.string() + ":" + (path_env ? path_env : "/usr/bin:/bin")}});
    if (!spawned) std::abort();
    child_.emplace(std::move(spawned).value());
  }
  ~Host() {
    child_->close_stdin();
    (void)child_->wait();
  }

  // Sends one call and reads lines until its reply; events are skipped.
  JsonIn call(const std::string& command, const JsonIn& args) {
    const JsonIn line = {{"id", ++id_}, {"cmd", command}, {"args", args}};
    (void)child_->write_stdin(line.dump() + "\n");
    for (;;) {
      // A reply is one line of any length (a listing of 50,000 files, say).
      auto read = child_->stdout_pipe().read_line(SIZE_MAX);
      if (!read || !read.value()) std::abort();
      const auto message = JsonIn::parse(*read.value());
      if (message.contains("id") && message["id"] == id_) return message;
    }
  }

  int pid() const { return child_->pid(); }

 private:
  std::optional<platform::ChildProcess> child_;
  int id_ = 0;
};

}  // namespace veloxa::bench
