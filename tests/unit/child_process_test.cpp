// Child processes: a tool that is ended takes the children it started along, a tool holds
// no descriptor of this process but its standard streams, and what a tool has read can be
// told while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "platform/process.h"
#include "scratch_folder.h"
#include "tool_children.h"

namespace veloxa::platform {
namespace {

using namespace test_support;

SpawnOptions shell(const std::string& script) { return {.program = "/bin/sh", .args = {"-c", script}}; }

// The tool (a shell) starts a sleeping child that holds the tool's output pipes, as a
// wrapper script's program does; every way of ending the tool ends the child too, and
// the call that ran the tool returns at once instead of when the child's pipes close.
TEST(ChildProcess, ending_a_tool_ends_the_children_it_started) {
  struct Case {
    const char* name;
    // Runs the tool, which writes its pids to the file, and ends it.
    std::function<void(const SpawnOptions& tool, const fs::path& pid_file)> run_and_end;
  };
  const Case cases[] = {
      {"stopped",
       [](const SpawnOptions& tool, const fs::path& pid_file) {
         std::stop_source stop;
         std::thread stopper([&] {
           (void)recorded_pids(pid_file, 2);
           stop.request_stop();
         });
         const auto run = run_and_capture(tool, std::nullopt, stop.get_token());
         stopper.join();
         ASSERT_FALSE(run);
         EXPECT_EQ(run.error().error_number, ECANCELED);
       }},
      {"out of time",
       [](const SpawnOptions& tool, const fs::path&) {
         const auto run = run_and_capture(tool, std::chrono::milliseconds(2000));
         ASSERT_FALSE(run);
         EXPECT_EQ(run.error().error_number, ETIMEDOUT);
       }},
      {"its handle dropped",
       [](SpawnOptions tool, const fs::path& pid_file) {
         tool.capture_stdout = true;
         auto child = ChildProcess::spawn(tool);
         ASSERT_TRUE(child);
         (void)recorded_pids(pid_file, 2);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    const fs::path pid_file = folder / "pids";
    const auto start = std::chrono::steady_clock::now();
    c.run_and_end(shell(sleep_in_a_child_recording_pids(pid_file, 30)), pid_file);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    const auto pids = recorded_pids(pid_file, 2);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(still_running(pids), std::vector<int>{});
  }
}

// A descriptor that this process holds without close-on-exec (one inherited from the
// shell that started it, say) reaches no tool, however it is started.
TEST(ChildProcess, a_tool_holds_no_descriptor_but_its_standard_streams) {
  const int low = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(low, 3);
  ASSERT_EQ(::dup2(low, 251), 251);
  const std::string check = "open=; for fd in " + std::to_string(low) +
                            " 251; do [ -e /proc/$$/fd/$fd ] && open=\"$open $fd\"; done; echo \"open:$open\"";
  const ScratchFolder folder;
  struct Case {
    const char* name;
    std::function<std::string()> run;  // the check's output
  };
  const Case cases[] = {
      {"a tool that ends with its starter",
       [&] {
         auto run = run_and_capture(shell(check));
         return run ? run.value().stdout_text : "did not run";
       }},
      {"an application with a lifetime of its own",
       [&] {
         SpawnOptions options = shell(check);
         options.capture_stdout = true;
         options.lifetime = ChildLifetime::Independent;
         auto child = ChildProcess::spawn(options);
         if (!child) return std::string("did not start");
         auto text = child.value().stdout_pipe().read_all();
         (void)child.value().wait();
         return text ? text.value() : "unreadable";
       }},
      {"a detached program",
       [&] {
         const fs::path out = folder / "detached";
         if (!spawn_detached("/bin/sh", {"-c", check + " > '" + out.string() + "'"})) return std::string("did not start");
         (void)wait_for_file(out);
         return read_text(out);
       }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), "open:\n") << c.name;
  ::close(251);
  ::close(low);
}

// A file handed to a tool reaches it as its descriptor 3, whatever its number here (3
// itself, which a plain dup2 would leave marked close-on-exec, included), and it is the
// one descriptor besides the standard streams that the tool holds.
TEST(ChildProcess, a_handed_file_is_the_tools_descriptor_3) {
  const ScratchFolder folder;
  for (const int number : {3, 200}) {
    SCOPED_TRACE(number);
    const fs::path path = folder / ("handed-" + std::to_string(number));
    const int saved = ::fcntl(number, F_DUPFD_CLOEXEC, 300);  // whatever this process holds there
    if (saved >= 0) ::close(number);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(file, 0);
    if (file != number) {
      ASSERT_EQ(::dup3(file, number, O_CLOEXEC), number);
      ::close(file);
    }
    SpawnOptions options = shell("echo written > /dev/fd/3; ls /proc/$$/fd");
    options.handed_descriptor = number;
    const auto run = run_and_capture(options);
    if (saved >= 0) {
      ::dup3(saved, number, O_CLOEXEC);
      ::close(saved);
    } else {
      ::close(number);
    }
    ASSERT_TRUE(run);
    EXPECT_EQ(run.value().stdout_text, "0\n1\n2\n3\n");
    EXPECT_EQ(read_text(path), "written\n");
  }
}

// The child's read count once it reaches `at_least`; nothing when it has not within 30 s,
// far longer than reading a few megabytes takes.
std::optional<std::uint64_t> count_reaching(const ChildProcess& child, std::uint64_t at_least) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    const auto count = child.bytes_read();
    if (count && *count >= at_least) return count;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

// A tool's read count takes in what it reads from a file and from a pipe, as it reads it,
// and there is none once the tool is reaped. md5sum reads the whole file, then its
// standard input to the end, and writes its two short lines only as it ends (its output
// is a pipe), so a count of what it writes would not pass.
TEST(ChildProcess, the_bytes_a_tool_reads_are_counted_until_it_is_reaped) {
  if (!fs::exists("/proc/self/io")) GTEST_SKIP() << "this system does not tell what a process has read";
  constexpr std::uint64_t kFileBytes = 4 << 20;
  constexpr std::uint64_t kPipedBytes = 1 << 20;
  const ScratchFolder folder;
  const fs::path file = folder / "source";
  write_text(file, std::string(kFileBytes, 'f'));
  const auto md5sum = find_on_path("md5sum");
  ASSERT_TRUE(md5sum);
  auto spawned = ChildProcess::spawn(
      {.program = *md5sum, .args = {file.string(), "-"}, .capture_stdout = true, .pipe_stdin = true});
  ASSERT_TRUE(spawned);
  ChildProcess& child = spawned.value();

  // The whole file, and nothing from the pipe, which holds nothing yet.
  const auto after_file = count_reaching(child, kFileBytes);
  ASSERT_TRUE(after_file) << "the count did not reach the file's size: " << child.bytes_read().value_or(0);
  EXPECT_LT(*after_file, kFileBytes + kPipedBytes);

  ASSERT_TRUE(child.write_stdin(std::string(kPipedBytes, 'p')));
  EXPECT_TRUE(count_reaching(child, *after_file + kPipedBytes))
      << "the count did not grow by what was piped: " << child.bytes_read().value_or(0) - *after_file;
  child.close_stdin();
  const auto ended = child.wait();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended.value().success());
  EXPECT_EQ(child.bytes_read(), std::nullopt);
}

}  // namespace
}  // namespace veloxa::platform
