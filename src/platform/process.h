#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/system_error.h"

namespace veloxa::platform {

// Whether a child is killed when the thread that started it ends (so that a crashed or
// killed host leaves no encoder running), or lives on by itself, as an application that
// the desktop's launcher opens for the user must.
enum class ChildLifetime { EndsWithStarter, Independent };

struct SpawnOptions {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program itself
  bool capture_stdout = false;
  bool capture_stderr = false;
  bool pipe_stdin = false;  // otherwise standard input is /dev/null
  // Extra variables for the child, "NAME=value"; the rest of the environment is inherited.
  std::vector<std::string> extra_env;
  ChildLifetime lifetime = ChildLifetime::EndsWithStarter;
  // A descriptor of this process that the child receives as well, as its descriptor 3
  // (see handed_descriptor_path); the descriptor here stays open and this process's.
  std::optional<int> handed_descriptor;
};

// The path by which a child opens anew the file it was handed in handed_descriptor:
// exactly that file, whatever name it has or whatever stands at its name meanwhile.
std::filesystem::path handed_descriptor_path();

struct ExitStatus {
  std::optional<int> code;  // absent when a signal ended the process
  int signal = 0;
  [[nodiscard]] bool success() const { return code && *code == 0; }
};

// The most bytes that run_and_capture keeps of each output stream of a child unless told
// otherwise, far above any real answer of the tools it runs; the rest is read and dropped.
inline constexpr std::size_t kMaxCapturedBytes = 4 * 1024 * 1024;

// Appends bytes of a child's output to what is kept of it, up to `most` in all; false when
// some of them were dropped.
bool append_captured(std::string& kept, std::string_view bytes, std::size_t most = kMaxCapturedBytes);

// Owns one read end of a child's pipe.
class PipeReader {
 public:
  PipeReader() = default;
  explicit PipeReader(int fd) : fd_(fd) {}
  PipeReader(PipeReader&& other) noexcept;
  PipeReader& operator=(PipeReader&& other) noexcept;
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader();

  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  [[nodiscard]] int fd() const { return fd_; }

  // A line longer than this is cut: read_line keeps its first bytes and drops the rest.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

  // Reads the next line without its line ending ("\n", "\r\n" or a lone "\r" as ffmpeg
  // writes for its status line), at most max_line_bytes of it. Returns nullopt at end of
  // stream; a read error is returned as an error. Every byte read is looked at once.
  Result<std::optional<std::string>, SystemError> read_line(std::size_t max_line_bytes = kMaxLineBytes);
  // Reads everything up to end of stream.
  Result<std::string, SystemError> read_all();

 private:
  int fd_ = -1;
  std::string buffer_;  // the last bytes read from the pipe; those before next_ are used up
  std::size_t next_ = 0;
  std::string line_;  // the kept start of the line being read
  bool eof_ = false;
  bool pending_cr_ = false;
};

// A running child process. It starts in a process group of its own, holding no
// descriptor of this process but the three standard streams it is given and the handed
// descriptor, when there is one. Destroying the handle kills the child (if it still
// runs) and reaps it, so no child outlives its owner. kill() may be called from any
// thread.
class ChildProcess {
 public:
  static Result<ChildProcess, SystemError> spawn(const SpawnOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  [[nodiscard]] int pid() const;
  PipeReader& stdout_pipe();
  PipeReader& stderr_pipe();
  PipeReader take_stdout();
  PipeReader take_stderr();

  // With pipe_stdin: writes all of text to the child's standard input.
  Status<SystemError> write_stdin(std::string_view text);
  // Closes the child's standard input (end of stream for the child).
  void close_stdin();

  // Sends SIGKILL to the child's process group (the child and the children it started
  // there) unless the child has been reaped already.
  void kill();
  // Blocks until the child ends and reaps it.
  Result<ExitStatus, SystemError> wait();
  // Reaps the child if it has ended; nullopt while it runs.
  Result<std::optional<ExitStatus>, SystemError> try_wait();

  // How many bytes the child itself has read so far (from files and pipes alike); nothing
  // once it is reaped or where the system does not tell.
  [[nodiscard]] std::optional<std::uint64_t> bytes_read() const;

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Kills a child when the scope ends (a no-op once it has ended): declared after what
// reads the child's pipes on threads of their own, it ends the child before they are
// joined, so that their pipes are closed by then.
class KillOnExit {
 public:
  explicit KillOnExit(ChildProcess& child) : child_(child) {}
  KillOnExit(const KillOnExit&) = delete;
  KillOnExit& operator=(const KillOnExit&) = delete;
  ~KillOnExit() { child_.kill(); }

 private:
  ChildProcess& child_;
};

// Starts a program that is left to run on its own: in a session of its own, with its
// standard streams on /dev/null and no other descriptor of this process, never waited
// for or killed by this process (an intermediate child starts it and exits at once, so
// the system reaps it). Returns once the program has started; an error when it cannot
// be started.
Status<SystemError> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// The first entry named `program` in the folders that PATH lists, as a shell looks a
// command up (empty entries are skipped); nothing when there is none.
std::optional<std::filesystem::path> find_on_path(std::string_view program);

struct CapturedOutput {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
  bool stdout_cut = false;  // standard output was longer than what is kept of it
};

// Runs a program to its end and collects both outputs, each up to `most` bytes (the
// start is kept). With a time limit or a stop token, the child is killed when either
// fires and the error is ETIMEDOUT or ECANCELED (operation "run_and_capture").
Result<CapturedOutput, SystemError> run_and_capture(const SpawnOptions& options,
                                                        std::optional<std::chrono::milliseconds> time_limit = {},
                                                        std::stop_token stop = {},
                                                        std::size_t most = kMaxCapturedBytes);

}  // namespace veloxa::platform
