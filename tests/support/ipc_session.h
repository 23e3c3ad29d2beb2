#pragma once

// The harness of the tests and benchmarks that drive the real veloxa-ipc host: runs it
// with its own data folder and a recording stand-in for xdg-open (the environment can
// be changed), sends calls, and keeps every line the host writes (replies and events, in
// order) and its standard error.

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_tree.h"
#include "core/app_error.h"
#include "core/json.h"
#include "fixture_failure.h"
#include "platform/process.h"
#include "scratch_folder.h"

namespace veloxa::test_support {

// One answered call.
struct Reply {
  bool ok = false;
  JsonIn value;
  std::size_t position = 0;  // index of the reply among all lines the host wrote
};

class IpcSession {
 public:
  // extra_env: further "NAME=value" settings (they win over the defaults).
  explicit IpcSession(std::vector<std::string> extra_env = {}) {
    write_executable(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (bin_ / "opened").string() + "'\n");
    const char* path_env = std::getenv("PATH");
    std::vector<std::string> env = {"XDG_DATA_HOME=" + data_.path().string(),
                                    "VELOXA_RESOURCE_DIR=" + kBuildResources.string(),
                                    "PATH=" + bin_.path().string() + ":" + (path_env ? path_env : "/usr/bin:/bin")};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    auto spawned = platform::ChildProcess::spawn({.program = kIpcHostPath,
                                                  .capture_stdout = true,
                                                  .capture_stderr = true,
                                                  .pipe_stdin = true,
                                                  .extra_env = std::move(env)});
    if (!spawned) {
      report_fixture_failure("veloxa-ipc did not start: " + os_error_text(spawned.error()));
      return;
    }
    child_.emplace(std::move(spawned).value());
    stdout_reader_ = std::thread([this, pipe = child_->take_stdout()]() mutable {
      for (;;) {
        // A reply is one line of any length.
        auto line = pipe.read_line(SIZE_MAX);
        if (!line || !line.value()) break;
        std::lock_guard lock(mutex_);
        lines_.push_back(JsonIn::parse(*line.value(), nullptr, false));
        if (lines_.back().is_object() && lines_.back().contains("id")) ++replies_;
        changed_.notify_all();
      }
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
    stderr_reader_ = std::thread([this, pipe = child_->take_stderr()]() mutable {
      auto all = pipe.read_all();
      std::lock_guard lock(mutex_);
      if (all) stderr_text_ = all.value();
    });
  }

  ~IpcSession() {
    if (child_) {
      child_->close_stdin();
      (void)child_->wait();
    }
    if (stdout_reader_.joinable()) stdout_reader_.join();
    if (stderr_reader_.joinable()) stderr_reader_.join();
  }
  IpcSession(const IpcSession&) = delete;
  IpcSession& operator=(const IpcSession&) = delete;

  int send(const std::string& command, const JsonIn& args = JsonIn::object()) {
    const int id = next_id_++;
    const JsonIn line = {{"id", id}, {"cmd", command}, {"args", args}};
    if (child_) (void)child_->write_stdin(line.dump() + "\n");
    return id;
  }

  // Waits for the reply of a call (at most `limit`).
  Reply wait(int id, std::chrono::seconds limit = 120s) {
    std::optional<Reply> found;
    wait_until([&] {
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto& l = lines_[i];
        if (l.is_object() && l.contains("id") && l["id"] == id) {
          const bool ok = l.contains("ok");
          found = Reply{ok, ok ? l["ok"] : l["err"], i};
          return true;
        }
      }
      return false;
    }, limit);
    if (!found) {
      report_fixture_failure("no reply for call " + std::to_string(id));
      return {false, "no reply", 0};
    }
    return *found;
  }

  Reply call(const std::string& command, const JsonIn& args = JsonIn::object()) { return wait(send(command, args)); }

  // Sends one line as it stands, request or not.
  void send_line(const std::string& line) {
    if (child_) (void)child_->write_stdin(line + "\n");
  }

  // Every line the host has written so far, in order.
  std::vector<JsonIn> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // Waits until some event payload satisfies the predicate; true when one did.
  bool wait_for_event(const std::function<bool(const JsonIn&)>& matches, std::chrono::seconds limit = 120s) {
    return wait_until([&] {
      for (const auto& l : lines_)
        if (l.is_object() && l.contains("event") && matches(l["payload"])) return true;
      return false;
    }, limit);
  }

  // The payloads of every event so far, with their line positions.
  std::vector<std::pair<std::size_t, JsonIn>> events() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::size_t, JsonIn>> out;
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].is_object() && lines_[i].contains("event")) out.emplace_back(i, lines_[i]["payload"]);
    return out;
  }

  // Closes standard input and waits for the host to exit; its exit code.
  std::optional<int> finish() {
    if (!child_) return std::nullopt;
    child_->close_stdin();
    auto status = child_->wait();
    if (stdout_reader_.joinable()) stdout_reader_.join();
    if (stderr_reader_.joinable()) stderr_reader_.join();
    return status ? status.value().code : std::nullopt;
  }

  // Waits until the host has written `count` replies in all (at most `limit`); true when it has.
  bool wait_for_replies(std::size_t count, std::chrono::seconds limit = 120s) {
    return wait_until([&] { return replies_ >= count; }, limit);
  }

  // Waits at most `limit` for the host to exit, its standard input left open; its exit
  // code, or none when it is still running or a signal ended it.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
    if (!child_) return std::nullopt;
    for (auto end = std::chrono::steady_clock::now() + limit;; std::this_thread::sleep_for(10ms)) {
      auto status = child_->try_wait();
      if (!status) return std::nullopt;
      if (status.value()) return status.value()->code;
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
    }
  }

  // Kills the host as a crash would.
  void kill_host() {
    if (child_) child_->kill();
  }

  int host_pid() const { return child_ ? child_->pid() : -1; }

  std::string stderr_text() {
    std::lock_guard lock(mutex_);
    return stderr_text_;
  }
  fs::path app_data() const { return data_ / "com.morvelle.veloxa"; }
  std::string log_text() const { return read_text(app_data() / "log"); }
  // What the launcher was asked to open; it runs detached, so it may record after the answer.
  std::string opened_text() const {
    (void)wait_for_file(bin_ / "opened");
    return read_text(bin_ / "opened");
  }

 private:
  bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done() || ended_; }) && done();
  }

  ScratchFolder data_{"veloxa-data"};
  ScratchFolder bin_{"veloxa-bin"};
  std::optional<platform::ChildProcess> child_;
  std::thread stdout_reader_;
  std::thread stderr_reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<JsonIn> lines_;
  std::string stderr_text_;
  bool ended_ = false;
  std::size_t replies_ = 0;
  int next_id_ = 1;
};

// The request of convert_videos with the interface's usual settings.
inline JsonIn conversion_params(const fs::path& input_folder, double target_fps) {
  return {{"input_folder", input_folder.string()},
          {"output_folder", ""},
          {"target_fps", target_fps},
          {"cpu_limit", 100},
          {"keep_audio", true},
          {"audio_bitrate", 128},
          {"use_custom_video_quality", false},
          {"video_quality", 23},
          {"files", JsonIn::array()}};
}

inline JsonIn convert_args(const JsonIn& params) { return {{"params", params}}; }

// Process ids of running ffmpeg processes whose command line mentions the text.
inline std::vector<int> ffmpeg_processes_mentioning(const std::string& text) {
  std::vector<int> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_text(entry.path() / "cmdline");
    if (cmdline.find("ffmpeg") == std::string::npos || cmdline.find(text) == std::string::npos) continue;
    // A zombie has exited already.
    const std::string stat = read_text(entry.path() / "stat");
    const auto paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') continue;
    pids.push_back(std::stoi(name));
  }
  return pids;
}

}  // namespace veloxa::test_support
