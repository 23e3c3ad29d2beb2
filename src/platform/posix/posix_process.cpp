#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/posix/last_error.h"
#include "platform/process.h"

extern char** environ;

namespace veloxa::platform {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A program's argument vector for exec: the texts and the pointers into them, made
// before a fork (after it, only async-signal-safe calls are allowed).
class ExecArgs {
 public:
  ExecArgs(const std::filesystem::path& program, const std::vector<std::string>& args) {
    texts_.push_back(program.string());
    texts_.insert(texts_.end(), args.begin(), args.end());
    for (auto& t : texts_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
  }
  ExecArgs(const ExecArgs&) = delete;
  ExecArgs& operator=(const ExecArgs&) = delete;
  [[nodiscard]] const char* program() const { return texts_.front().c_str(); }
  [[nodiscard]] char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// In a child after fork: sends the errno of a failed start through the exec pipe.
[[noreturn]] void report_start_failure(int exec_pipe_write) {
  const int err = errno;
  [[maybe_unused]] auto written = ::write(exec_pipe_write, &err, sizeof err);
  ::_exit(127);
}

// The exec pipe (close-on-exec) closes when the child's program has started; otherwise
// it carries the errno of the failed start. Reads it and closes it.
std::optional<int> read_start_failure(int& exec_pipe_read) {
  int start_errno = 0;
  ssize_t n;
  do {
    n = ::read(exec_pipe_read, &start_errno, sizeof start_errno);
  } while (n < 0 && errno == EINTR);
  close_fd(exec_pipe_read);
  if (n == static_cast<ssize_t>(sizeof start_errno)) return start_errno;
  return std::nullopt;
}

// The highest descriptor number a process may hold, for the fallback below; taken
// before fork, since sysconf is not async-signal-safe.
int highest_descriptor() {
  const long limit = ::sysconf(_SC_OPEN_MAX);
  return limit > 0 && limit <= std::numeric_limits<int>::max() ? static_cast<int>(limit - 1) : 65535;
}

// In a child after fork: every descriptor above standard error is closed when the
// program starts, whatever this process inherited or opened without close-on-exec, so a
// tool sees only its three standard streams. They are marked rather than closed, so the
// exec pipe still reports a failed start. A descriptor meant for the child is set up
// after this (dup2 clears the mark on its target).
void close_inherited_descriptors_on_exec(int highest_fd) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11 lack the flag: mark each descriptor by hand.
  for (int fd = 3; fd <= highest_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The number at which a child receives SpawnOptions::handed_descriptor.
constexpr int kHandedDescriptorNumber = 3;

// In a child after fork: a copy of `fd` numbered above every descriptor that the child's
// set-up gives out (0 to 2, then the handed one), so that no dup2 there closes it.
// Marked close-on-exec, as every copy the child does not keep.
int lifted_descriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, kHandedDescriptorNumber + 1); }

ExitStatus status_from_wait(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

}  // namespace

// ---- PipeReader ----

PipeReader::PipeReader(PipeReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      next_(std::exchange(other.next_, 0)),
      line_(std::move(other.line_)),
      eof_(other.eof_),
      pending_cr_(other.pending_cr_) {}

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    close_fd(fd_);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    next_ = std::exchange(other.next_, 0);
    line_ = std::move(other.line_);
    eof_ = other.eof_;
    pending_cr_ = other.pending_cr_;
  }
  return *this;
}

PipeReader::~PipeReader() { close_fd(fd_); }

Result<std::optional<std::string>, SystemError> PipeReader::read_line(std::size_t max_line_bytes) {
  for (;;) {
    if (pending_cr_ && next_ < buffer_.size()) {
      // A "\r\n" pair is one line end, even when a read falls between the two.
      if (buffer_[next_] == '\n') ++next_;
      pending_cr_ = false;
    }
    // Only the bytes not yet looked at are searched, and only the line's start is kept,
    // so an endless line costs linear time and bounded memory.
    const auto end = buffer_.find_first_of("\r\n", next_);
    const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
    if (line_.size() < max_line_bytes)
      line_.append(buffer_, next_, std::min(stop - next_, max_line_bytes - line_.size()));
    if (end != std::string::npos) {
      next_ = end + 1;
      if (buffer_[end] == '\r') {
        if (next_ < buffer_.size()) {
          if (buffer_[next_] == '\n') ++next_;
        } else {
          pending_cr_ = true;
        }
      }
      return std::optional<std::string>(std::exchange(line_, {}));
    }
    next_ = buffer_.size();
    if (eof_ || fd_ < 0) {
      if (line_.empty()) return std::optional<std::string>();
      return std::optional<std::string>(std::exchange(line_, {}));
    }
    buffer_.resize(8192);
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      buffer_.clear();
      next_ = 0;
      return last_error("read");
    }
    buffer_.resize(static_cast<std::size_t>(n));
    next_ = 0;
    if (n == 0) eof_ = true;
  }
}

Result<std::string, SystemError> PipeReader::read_all() {
  if (pending_cr_ && next_ < buffer_.size() && buffer_[next_] == '\n') ++next_;
  pending_cr_ = false;
  std::string out = std::exchange(line_, {});
  out.append(buffer_, next_);
  buffer_.clear();
  next_ = 0;
  if (fd_ < 0) return out;
  char chunk[65536];
  while (!eof_) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error("read");
    }
    if (n == 0) eof_ = true;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

bool append_captured(std::string& kept, std::string_view bytes, std::size_t most) {
  const std::size_t room = most > kept.size() ? most - kept.size() : 0;
  kept.append(bytes.substr(0, room));
  return bytes.size() <= room;
}

// ---- ChildProcess ----

struct ChildProcess::State {
  std::filesystem::path program;  // named in the errors
  pid_t pid = -1;
  std::mutex mutex;  // guards reaped: a kill never reaches a recycled pid
  bool reaped = false;
  ExitStatus exit_status;
  PipeReader out;
  PipeReader err;
  int in = -1;
  std::mutex in_mutex;
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (state_) {
      kill();
      (void)wait();
    }
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!state_) return;
  close_stdin();
  kill();
  (void)wait();
}

Status<SystemError> ChildProcess::write_stdin(std::string_view text) {
  std::lock_guard lock(state_->in_mutex);
  if (state_->in < 0) return SystemError{.operation = "write", .path = state_->program, .error_number = EBADF};
  while (!text.empty()) {
    const ssize_t n = ::write(state_->in, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error("write", state_->program);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok{};
}

void ChildProcess::close_stdin() {
  std::lock_guard lock(state_->in_mutex);
  close_fd(state_->in);
}

int ChildProcess::pid() const { return state_->pid; }
PipeReader& ChildProcess::stdout_pipe() { return state_->out; }
PipeReader& ChildProcess::stderr_pipe() { return state_->err; }
PipeReader ChildProcess::take_stdout() { return std::move(state_->out); }
PipeReader ChildProcess::take_stderr() { return std::move(state_->err); }

void ChildProcess::kill() {
  // The child leads a process group of its own, so the whole group goes: a tool's own
  // children (a wrapper script's program, say) end with it. The group's id is the
  // child's pid, and that id names no other process or group while the child is not
  // reaped: running or a zombie, it still holds it. Once reaped, the id may be reused,
  // so nothing is sent after the reap, which happens under the same lock.
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) ::kill(-state_->pid, SIGKILL);
}

std::optional<std::uint64_t> ChildProcess::bytes_read() const {
  // Read under the reaping lock, so that the pid is still the child's.
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return std::nullopt;
  const std::string path = "/proc/" + std::to_string(state_->pid) + "/io";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[512];
  const ssize_t size = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (size <= 0) return std::nullopt;
  text[size] = '\0';
  // "rchar: 6976\nwchar: 0\n...": the bytes that read calls returned.
  const char* field = std::strstr(text, "rchar: ");
  if (field == nullptr) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(field + 7, &end, 10);
  if (end == field + 7) return std::nullopt;
  return value;
}

Result<ExitStatus, SystemError> ChildProcess::wait() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->reaped) return state_->exit_status;
  }
  // Wait without reaping, so that the pid stays ours until the lock below.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return last_error("waitid", state_->program);
  }
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) {
    int raw = 0;
    while (::waitpid(state_->pid, &raw, 0) < 0) {
      if (errno != EINTR) return last_error("waitpid", state_->program);
    }
    state_->exit_status = status_from_wait(raw);
    state_->reaped = true;
  }
  return state_->exit_status;
}

Result<std::optional<ExitStatus>, SystemError> ChildProcess::try_wait() {
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return std::optional<ExitStatus>(state_->exit_status);
  int raw = 0;
  const pid_t r = ::waitpid(state_->pid, &raw, WNOHANG);
  if (r < 0) return last_error("waitpid", state_->program);
  if (r == 0) return std::optional<ExitStatus>();
  state_->exit_status = status_from_wait(raw);
  state_->reaped = true;
  return std::optional<ExitStatus>(state_->exit_status);
}

Result<ChildProcess, SystemError> ChildProcess::spawn(const SpawnOptions& options) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are allowed.
  const ExecArgs exec_args(options.program, options.args);

  std::vector<std::string> env_text;
  for (char** e = environ; e && *e; ++e) env_text.emplace_back(*e);
  for (const auto& extra : options.extra_env) {
    const auto name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env_text, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    env_text.push_back(extra);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int exec_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {out_pipe, err_pipe, exec_pipe, in_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if ((options.capture_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (options.capture_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0) ||
      (options.pipe_stdin && ::pipe2(in_pipe, O_CLOEXEC) != 0) || ::pipe2(exec_pipe, O_CLOEXEC) != 0) {
    auto error = last_error("pipe2", options.program);
    close_all();
    return error;
  }
  const int dev_null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = ::getpid();
  const int highest_fd = highest_descriptor();

  const pid_t pid = ::fork();
  if (pid < 0) {
    auto error = last_error("fork", options.program);
    close_all();
    if (dev_null >= 0) ::close(dev_null);
    return error;
  }
  if (pid == 0) {
    // The death signal reaches this child only: should the starter die, the children the
    // tool started live on until they end or write to a pipe whose reader is gone
    // (SIGPIPE, set back to its default action below).
    if (options.lifetime == ChildLifetime::EndsWithStarter) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
    }
    // A process group of its own, which kill() ends as a whole. It exists before spawn
    // returns (spawn waits for the exec), so no kill can come too early; a child that
    // cannot have one is not started, since kill() could not reach it.
    if (::setpgid(0, 0) != 0) report_start_failure(exec_pipe[1]);
    int exec_report = exec_pipe[1];
    int handed = -1;
    if (options.handed_descriptor) {
      // Both lifted clear of the numbers given out below: the handed descriptor may be
      // one of them, and the exec pipe must stay open until the exec.
      handed = lifted_descriptor(*options.handed_descriptor);
      if (handed < 0) report_start_failure(exec_pipe[1]);
      exec_report = lifted_descriptor(exec_pipe[1]);
      if (exec_report < 0) report_start_failure(exec_pipe[1]);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(options.pipe_stdin ? in_pipe[0] : dev_null, STDIN_FILENO);
    ::dup2(options.capture_stdout ? out_pipe[1] : dev_null, STDOUT_FILENO);
    ::dup2(options.capture_stderr ? err_pipe[1] : dev_null, STDERR_FILENO);
    close_inherited_descriptors_on_exec(highest_fd);
    // The lifted copy is never the target's number, so dup2 clears the target's mark.
    if (handed >= 0 && ::dup2(handed, kHandedDescriptorNumber) < 0) report_start_failure(exec_report);
    ::execve(exec_args.program(), exec_args.argv(), envp.data());
    report_start_failure(exec_report);
  }
  if (dev_null >= 0) ::close(dev_null);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  close_fd(exec_pipe[1]);
  close_fd(in_pipe[0]);

  if (const auto exec_errno = read_start_failure(exec_pipe[0])) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    close_fd(in_pipe[1]);
    return SystemError{.operation = "execve", .path = options.program, .error_number = *exec_errno};
  }

  auto state = std::make_unique<State>();
  state->program = options.program;
  state->pid = pid;
  state->out = PipeReader(out_pipe[0]);
  state->err = PipeReader(err_pipe[0]);
  state->in = in_pipe[1];
  return ChildProcess(std::move(state));
}

Result<CapturedOutput, SystemError> run_and_capture(const SpawnOptions& options,
                                                    std::optional<std::chrono::milliseconds> time_limit,
                                                    std::stop_token stop, std::size_t most) {
  SpawnOptions opts = options;
  opts.capture_stdout = true;
  opts.capture_stderr = true;
  ChildProcess child = TRY(ChildProcess::spawn(opts));

  std::optional<SystemError> failure;
  bool timed_out = false;
  bool cancelled = false;
  std::stop_callback on_stop(stop, [&child] { child.kill(); });

  const auto deadline =
      time_limit ? std::chrono::steady_clock::now() + *time_limit : std::chrono::steady_clock::time_point::max();
  CapturedOutput output;
  // Room for all that is kept, taken up only as it is written: a string that grew by
  // doubling would copy itself and could hold twice as much memory.
  output.stdout_text.reserve(most);
  output.stderr_text.reserve(most);
  PipeReader& out = child.stdout_pipe();
  PipeReader& err = child.stderr_pipe();
  bool out_open = true;
  bool err_open = true;
  while (out_open || err_open) {
    pollfd fds[2] = {{out_open ? out.fd() : -1, POLLIN, 0}, {err_open ? err.fd() : -1, POLLIN, 0}};
    int wait_ms = -1;
    if (time_limit) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        child.kill();
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1000));
    }
    const int r = ::poll(fds, 2, wait_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      failure = last_error("poll", options.program);
      child.kill();
      break;
    }
    char chunk[65536];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        const bool whole =
            append_captured(i == 0 ? output.stdout_text : output.stderr_text, {chunk, static_cast<std::size_t>(n)}, most);
        if (i == 0 && !whole) output.stdout_cut = true;
      } else if (n == 0 || errno != EINTR) {
        (i == 0 ? out_open : err_open) = false;
      }
    }
  }
  auto status = child.wait();
  if (stop.stop_requested()) cancelled = true;
  const auto stopped = [&](int error_number) {
    return SystemError{.operation = "run_and_capture", .path = options.program, .error_number = error_number};
  };
  if (cancelled) return stopped(ECANCELED);
  if (timed_out) return stopped(ETIMEDOUT);
  if (failure) return *failure;
  output.status = TRY(std::move(status));
  return output;
}

Status<SystemError> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  const ExecArgs exec_args(program, args);
  int exec_pipe[2] = {-1, -1};
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) return last_error("pipe2", program);
  const int dev_null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int highest_fd = highest_descriptor();
  const pid_t middle = dev_null < 0 ? -1 : ::fork();
  if (middle < 0) {
    const SystemError error = dev_null < 0 ? last_error("open", "/dev/null") : last_error("fork", program);
    if (dev_null >= 0) ::close(dev_null);
    close_fd(exec_pipe[0]);
    close_fd(exec_pipe[1]);
    return error;
  }
  if (middle == 0) {
    // A session of its own: no signal meant for this program's terminal reaches it.
    ::setsid();
    const pid_t launched = ::fork();
    if (launched < 0) report_start_failure(exec_pipe[1]);
    if (launched > 0) ::_exit(0);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(dev_null, STDIN_FILENO);
    ::dup2(dev_null, STDOUT_FILENO);
    ::dup2(dev_null, STDERR_FILENO);
    close_inherited_descriptors_on_exec(highest_fd);
    ::execve(exec_args.program(), exec_args.argv(), environ);
    report_start_failure(exec_pipe[1]);
  }
  ::close(dev_null);
  close_fd(exec_pipe[1]);
  int raw = 0;
  while (::waitpid(middle, &raw, 0) < 0 && errno == EINTR) {
  }
  if (const auto start_errno = read_start_failure(exec_pipe[0]))
    return SystemError{.operation = "execve", .path = program, .error_number = *start_errno};
  return Ok{};
}

std::filesystem::path handed_descriptor_path() {
  return "/dev/fd/" + std::to_string(kHandedDescriptorNumber);
}

std::optional<std::filesystem::path> find_on_path(std::string_view program) {
  const char* path_env = std::getenv("PATH");
  if (path_env == nullptr) return std::nullopt;
  std::string_view rest(path_env);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    auto candidate = std::filesystem::path(dir) / program;
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace veloxa::platform
