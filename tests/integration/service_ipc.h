#pragma once

// A small harness for the service commands: runs the real veloxa-ipc host with a
// chosen environment, sends calls and collects their replies, and builds the files
// the tests need (temporary folders, scripts standing in for tools, generated clips).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/process.h"

namespace veloxa::service_tests {

namespace fs = std::filesystem;

inline const fs::path kBuildResources = VELOXA_BUILD_RESOURCES;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "veloxa-services-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A shell script that stands in for a tool.
inline void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
}

// A small clip made with ffmpeg's own test source, e.g. "testsrc2=s=320x240:d=1:r=10".
inline void make_clip(const fs::path& path, const std::string& source) {
  auto made = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffmpeg",
                                         .args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                                  "-i", source, "-pix_fmt", "yuv420p", path.string()}});
  ASSERT_TRUE(made && made.value().status.success()) << (made ? made.value().stderr_text : "ffmpeg did not start");
}

struct Reply {
  bool ok = false;
  JsonIn value;
};

// The headless host with its own data folder. Further "NAME=value" entries override
// the defaults (VELOXA_RESOURCE_DIR is the build tree's resource folder).
class ServiceIpc {
 public:
  explicit ServiceIpc(std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env = {"XDG_DATA_HOME=" + data_.path().string(),
                                    "VELOXA_RESOURCE_DIR=" + kBuildResources.string()};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    auto spawned = platform::ChildProcess::spawn(
        {.program = VELOXA_IPC_PATH, .capture_stdout = true, .pipe_stdin = true, .extra_env = std::move(env)});
    if (!spawned) {
      ADD_FAILURE() << "veloxa-ipc did not start: " << spawned.error().message();
      return;
    }
    child_.emplace(std::move(spawned).value());
  }

  ~ServiceIpc() {
    if (!child_) return;
    child_->close_stdin();
    (void)child_->wait();
  }
  ServiceIpc(const ServiceIpc&) = delete;
  ServiceIpc& operator=(const ServiceIpc&) = delete;

  // Sends a call without waiting; returns its id.
  int send(const std::string& command, const JsonIn& args = JsonIn::object()) {
    const int id = next_id_++;
    const JsonIn line = {{"id", id}, {"cmd", command}, {"args", args}};
    if (child_) (void)child_->write_stdin(line.dump() + "\n");
    return id;
  }

  // Reads reply lines until the one for id has come; events are skipped.
  Reply wait(int id) {
    while (!replies_.contains(id)) {
      if (!child_) return {false, "veloxa-ipc is not running"};
      // A reply is one line of any length (a thumbnail's data URL, say).
      auto line = child_->stdout_pipe().read_line(SIZE_MAX);
      if (!line || !line.value()) return {false, "veloxa-ipc ended without a reply"};
      const auto message = JsonIn::parse(*line.value());
      if (!message.contains("id")) continue;
      const bool ok = message.contains("ok");
      replies_[message["id"].get<int>()] = {ok, ok ? message["ok"] : message["err"]};
    }
    return replies_.extract(id).mapped();
  }

  Reply call(const std::string& command, const JsonIn& args = JsonIn::object()) { return wait(send(command, args)); }

 private:
  TempFolder data_;
  std::optional<platform::ChildProcess> child_;
  int next_id_ = 1;
  std::map<int, Reply> replies_;
};

}  // namespace veloxa::service_tests
