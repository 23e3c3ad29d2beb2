// Hostile request lines, store files and call floods: each gets a clear answer, nothing
// reaches outside the application-data folder, and the host stays up.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <thread>

#include "core/json.h"
#include "ipc_session.h"
#include "process_memory.h"
#include "shell/ipc_envelope.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

std::string deep_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Names of the entries of a folder, sorted.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A host that dies must fail the test, not end the test program on its next write.
void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

// Sets the soft limit of a resource of a running process.
void set_soft_limit(int pid, __rlimit_resource resource, rlim_t value) {
  rlimit limit{};
  ASSERT_EQ(::prlimit(pid, resource, nullptr, &limit), 0);
  limit.rlim_cur = std::min(value, limit.rlim_max);
  ASSERT_EQ(::prlimit(pid, resource, &limit, nullptr), 0);
}

TEST(HostileMessagesIpcTest, refused_request_lines_are_answered_with_their_id_and_the_host_stays_up) {
  // Whenever the line's top-level id can be read, the refusal carries it.
  const struct {
    const char* name;
    std::string line;
    JsonIn id;
  } cases[] = {
      {"arguments nested 100,000 levels", R"({"id":101,"cmd":"cancel_conversion","args":)" + deep_arrays(100'000) + "}",
       101},
      {"an event payload nested 50,000 levels",
       R"({"id":102,"cmd":"plugin:event|emit","args":{"event":"x","payload":)" + deep_arrays(50'000) + "}}", 102},
      {"a store value nested 5,000 levels",
       R"({"id":103,"cmd":"plugin:store|set","args":{"rid":1,"key":"k","value":)" + deep_arrays(5'000) + "}}", 103},
      {"a number out of range", R"({"id":104,"cmd":"get_video_thumbnail","args":{"path":"a","n":1e400}})", 104},
      {"text that is not UTF-8", "{\"cmd\":\"get_video_thumbnail\",\"args\":{\"path\":\"\xff\"},\"id\":105}", 105},
      {"a lone surrogate", R"({"id":"six","cmd":"get_video_thumbnail","args":{"path":"\udc00"}})", "six"},
      {"an id without a command", R"({"id":107})", 107},
      {"a command that is not text", R"({"id":"eight","cmd":5})", "eight"},
      {"a structured id", R"({"id":[109,{"k":null}],"cmd":null})", JsonIn::parse(R"([109,{"k":null}])")},
      {"not JSON", "id 110", nullptr},
      {"not an object", R"([{"id":111,"cmd":"cancel_conversion"}])", nullptr},
      {"a line cut short", R"({"id":112,"cmd":"cancel_conv)", 112},
      {"an id that cannot be read", R"({"id":1e400,"cmd":"cancel_conversion"})", nullptr},
      {"an id nested too deep", R"({"cmd":"cancel_conversion","id":)" + deep_arrays(300) + "}", nullptr},
  };
  ignore_broken_pipes();
  IpcSession ipc;
  for (const auto& c : cases) ipc.send_line(c.line);
  // The deepest payload that is accepted still travels whole (the line adds two levels).
  const JsonIn deepest = JsonIn::parse(deep_arrays(kMaxJsonDepth - 2));
  const Reply emitted = ipc.call("plugin:event|emit", {{"event", "x"}, {"payload", deepest}});
  EXPECT_TRUE(emitted.ok) << emitted.value.dump();
  ASSERT_EQ(ipc.finish(), 0);

  const auto lines = ipc.lines();
  ASSERT_GE(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lines[i], (JsonIn{{"id", cases[i].id}, {"err", "invalid request line"}})) << cases[i].name;
  }
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const JsonIn& l) { return l.value("payload", JsonIn()) == deepest; }));
}

JsonIn too_long_refusal() {
  return "request line longer than " + std::to_string(shell::kMaxRequestLineBytes >> 20) + " MiB";
}

// A cancel_conversion request line of exactly `length` bytes.
std::string request_line_of_length(int id, std::size_t length) {
  const std::string head = R"({"id":)" + std::to_string(id) + R"(,"cmd":"cancel_conversion","args":{"pad":")";
  const std::string tail = R"("}})";
  return head + std::string(length - head.size() - tail.size(), 'a') + tail;
}

TEST(HostileMessagesIpcTest, a_line_longer_than_the_limit_is_refused_with_its_id_and_the_host_goes_on) {
  ignore_broken_pipes();
  IpcSession ipc;
  ipc.send_line(request_line_of_length(101, shell::kMaxRequestLineBytes));
  ipc.send_line(request_line_of_length(102, shell::kMaxRequestLineBytes + 1));
  EXPECT_EQ(ipc.wait(101).value, nullptr);
  EXPECT_EQ(ipc.wait(102).value, too_long_refusal());
  EXPECT_TRUE(ipc.call("cancel_conversion").ok);
  EXPECT_EQ(ipc.finish(), 0);
}

TEST(HostileMessagesIpcTest, a_line_far_longer_than_the_limit_is_not_held_whole) {
  ignore_broken_pipes();
  const std::size_t huge = shell::kMaxRequestLineBytes + (std::size_t{36} << 20);
  IpcSession ipc;
  ipc.send_line(request_line_of_length(101, huge));
  ipc.send_line(std::string(huge, '['));
  EXPECT_EQ(ipc.wait(101).value, too_long_refusal());
  EXPECT_TRUE(ipc.call("cancel_conversion").ok);
  const std::size_t peak = peak_memory_bytes(ipc.host_pid());
  ASSERT_EQ(ipc.finish(), 0);
  const auto lines = ipc.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), JsonIn{{"id", nullptr}, {"err", too_long_refusal()}}), 1);
  // Under AddressSanitizer its shadow memory and quarantine would count too.
  if (!kAddressSanitizer) {
    EXPECT_LT(peak, huge) << "the host held a refused line whole";
  }
}

// A line within the length and depth limits whose values, built, would take gigabytes:
// 123,000 arrays nested 250 deep (253 levels with the request's own) in 62 MB. Reading
// stops at the most values a message may hold, and the line is refused with its id.
TEST(HostileMessagesIpcTest, a_line_of_millions_of_values_is_refused_with_its_id_in_bounded_memory) {
  ignore_broken_pipes();
  const std::string chain = deep_arrays(250);
  std::string line = R"({"id":101,"cmd":"cancel_conversion","args":{"pad":[)" + chain;
  for (int i = 1; i < 123'000; ++i) line += "," + chain;
  line += "]}}";
  ASSERT_LT(line.size(), shell::kMaxRequestLineBytes);
  IpcSession ipc;
  ipc.send_line(line);
  EXPECT_EQ(ipc.wait(101).value, shell::too_many_values_refusal());
  EXPECT_TRUE(ipc.call("cancel_conversion").ok);
  const std::size_t peak = peak_memory_bytes(ipc.host_pid());
  ASSERT_EQ(ipc.finish(), 0);
  // Under AddressSanitizer its shadow memory and quarantine would count too.
  if (!kAddressSanitizer) {
    EXPECT_LT(peak, std::size_t{400} << 20);
  }
}

class HostileStoreIpcTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ignore_broken_pipes(); }

  // Opens a store file and sets one key; the store's resource id.
  JsonIn open_and_set(const std::string& path, const JsonIn& value, const JsonIn& options = JsonIn::object()) {
    const Reply loaded = ipc_.call("plugin:store|load", {{"path", path}, {"options", options}});
    EXPECT_TRUE(loaded.ok) << path << ": " << loaded.value.dump();
    const Reply set = ipc_.call("plugin:store|set", {{"rid", loaded.value}, {"key", "k"}, {"value", value}});
    EXPECT_TRUE(set.ok) << set.value.dump();
    return loaded.value;
  }

  ScratchFolder elsewhere_{"veloxa-elsewhere"};
  IpcSession ipc_;
};

TEST_F(HostileStoreIpcTest, a_store_file_nested_50000_levels_opens_as_an_empty_store) {
  write_text(ipc_.app_data() / "settings.json", R"({"a":1,"deep":)" + deep_arrays(50'000) + "}");
  const Reply loaded = ipc_.call("plugin:store|load", {{"path", "settings.json"}});
  ASSERT_TRUE(loaded.ok) << loaded.value.dump();
  EXPECT_EQ(ipc_.call("plugin:store|get", {{"rid", loaded.value}, {"key", "a"}}).value, JsonIn::parse("[null,false]"));
  EXPECT_EQ(ipc_.call("plugin:store|values", {{"rid", loaded.value}}).value, JsonIn::array());
  EXPECT_EQ(ipc_.finish(), 0);
}

TEST_F(HostileStoreIpcTest, links_below_the_data_folder_and_the_log_file_are_not_store_files) {
  write_text(elsewhere_ / "secret.json", R"({"k":"secret"})");
  fs::create_directories(ipc_.app_data());
  fs::create_directory_symlink(elsewhere_.path(), ipc_.app_data() / "linkdir");
  fs::create_symlink(elsewhere_ / "secret.json", ipc_.app_data() / "linked.json");
  write_text(ipc_.app_data() / "log", "log entries\n");

  // A linked folder: nothing is read through it, and the save is refused.
  const JsonIn through_folder = open_and_set("linkdir/secret.json", "replaced");
  const Reply refused = ipc_.call("plugin:store|save", {{"rid", through_folder}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.value.get<std::string>().find("(os error"), std::string::npos) << refused.value.dump();

  // A linked file: its content is not read, and the save replaces the link, not its target.
  const Reply linked = ipc_.call("plugin:store|load", {{"path", "linked.json"}});
  ASSERT_TRUE(linked.ok);
  EXPECT_EQ(ipc_.call("plugin:store|get", {{"rid", linked.value}, {"key", "k"}}).value, JsonIn::parse("[null,false]"));
  EXPECT_TRUE(ipc_.call("plugin:store|set", {{"rid", linked.value}, {"key", "k"}, {"value", "mine"}}).ok);
  EXPECT_TRUE(ipc_.call("plugin:store|save", {{"rid", linked.value}}).ok);
  EXPECT_FALSE(fs::is_symlink(ipc_.app_data() / "linked.json"));

  for (const char* log_name : {"log", "./log"}) {
    const Reply log = ipc_.call("plugin:store|load", {{"path", log_name}});
    EXPECT_FALSE(log.ok) << log_name;
  }
  EXPECT_EQ(ipc_.finish(), 0);
  EXPECT_EQ(read_text(elsewhere_ / "secret.json"), R"({"k":"secret"})");
  EXPECT_EQ(entries_of(elsewhere_.path()), std::vector<std::string>{"secret.json"});
  EXPECT_EQ(read_text(ipc_.app_data() / "log"), "log entries\n");
}

TEST_F(HostileStoreIpcTest, a_huge_auto_save_delay_waits_for_the_exit_instead_of_overflowing) {
  open_and_set("huge.json", 1, {{"autoSave", INT64_MAX}});
  // Set after the first store: once it is written, an overflowing delay would have come due.
  open_and_set("prompt.json", 2, {{"autoSave", 1}});
  for (int i = 0; i < 1000 && !fs::exists(ipc_.app_data() / "prompt.json"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(ipc_.app_data() / "prompt.json"));
  EXPECT_FALSE(fs::exists(ipc_.app_data() / "huge.json"));
  EXPECT_EQ(ipc_.finish(), 0);
  EXPECT_EQ(JsonIn::parse(read_text(ipc_.app_data() / "huge.json")), (JsonIn{{"k", 1}}));
}

TEST_F(HostileStoreIpcTest, saves_write_only_what_the_page_may_store_and_leave_no_temporary_file) {
  // Nesting too deep for a message never reaches the file (pretty printing would grow
  // it with the square of the depth).
  const JsonIn rid = open_and_set("settings.json", "small");
  ipc_.send_line(R"({"cmd":"plugin:store|set","args":{"rid":)" + rid.dump() + R"(,"key":"deep","value":)" +
                 deep_arrays(5'000) + "}}");
  ASSERT_TRUE(ipc_.call("plugin:store|save", {{"rid", rid}}).ok);
  ASSERT_LT(fs::file_size(ipc_.app_data() / "settings.json"), 100u);
  EXPECT_EQ(JsonIn::parse(read_text(ipc_.app_data() / "settings.json")), (JsonIn{{"k", "small"}}));

  // A save cut short (here by the file size limit, which ends the process) leaves the
  // old file and nothing else.
  set_soft_limit(ipc_.host_pid(), RLIMIT_CORE, 0);
  set_soft_limit(ipc_.host_pid(), RLIMIT_FSIZE, 65536);
  ipc_.send("plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", std::string(1 << 20, 'x')}});
  ipc_.send("plugin:store|save", {{"rid", rid}});
  (void)ipc_.finish();
  EXPECT_EQ(entries_of(ipc_.app_data()), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(JsonIn::parse(read_text(ipc_.app_data() / "settings.json")), (JsonIn{{"k", "small"}}));
}

TEST(HostileRevealIpcTest, the_folder_revealed_is_the_parent_of_the_resolved_path) {
  ScratchFolder root;
  const fs::path r = fs::canonical(root.path());
  fs::create_directories(r / "d" / "sub");
  fs::create_directories(r / "d" / "f.txt");
  write_text(r / "f.txt", "a regular file");
  write_text(r / "d" / "item.mp4", "x");
  fs::create_directory_symlink(r / "d" / "sub", r / "L");
  const struct {
    std::string path;
    std::optional<fs::path> opened;  // none: refused
  } cases[] = {
      {(r / "L/../f.txt/").string(), r / "d"},
      {(r / "L/../item.mp4").string(), r / "d"},
      {(r / "d/f.txt/").string(), r / "d"},
      {(r / "d/item.mp4").string(), r / "d"},
      {(r / "missing/../f.txt").string(), std::nullopt},
      {"d/item.mp4", std::nullopt},
  };
  IpcSession ipc;
  for (const auto& c : cases) {
    const Reply reply = ipc.call("plugin:opener|reveal_item_in_dir", {{"path", c.path}});
    EXPECT_EQ(reply.ok, c.opened.has_value()) << c.path << ": " << reply.value.dump();
  }
  std::string expected;
  for (const auto& c : cases)
    if (c.opened) expected += c.opened->string() + "\n";
  EXPECT_EQ(ipc.opened_text(), expected);
}

TEST(HostileCallsIpcTest, calls_that_get_no_thread_are_answered_with_an_io_error_and_the_host_goes_on) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit this test sets";
#endif
  ignore_broken_pipes();
  IpcSession ipc;
  // Answered on the host's own thread: the host is ready and has started no call thread
  // (whose stack it would keep for the next one).
  ASSERT_TRUE(ipc.call("plugin:store|get_store", {{"path", "settings.json"}}).ok);
  // No room for another thread's stack.
  const std::string status = read_text("/proc/" + std::to_string(ipc.host_pid()) + "/status");
  const auto vm = status.find("VmSize:");
  ASSERT_NE(vm, std::string::npos);
  const rlim_t in_use = std::stoull(status.substr(vm + 7)) * 1024;
  set_soft_limit(ipc.host_pid(), RLIMIT_AS, in_use + (2 << 20));

  const std::string no_thread = "cannot start a thread for the call: ";
  const std::vector<std::pair<std::string, JsonIn>> calls = {
      {"cancel_conversion", JsonIn::object()},
      {"get_gpu_info", JsonIn::object()},
      {"get_video_thumbnail", {{"path", "/nonexistent.mp4"}}},
      {"get_video_files", {{"folderPath", "/nonexistent"}}},
      {"plugin:opener|open_url", {{"url", "https://example.org/"}}},
  };
  std::vector<int> ids;
  for (const auto& [command, args] : calls) ids.push_back(ipc.send(command, args));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Reply reply = ipc.wait(ids[i]);
    ASSERT_FALSE(reply.ok) << calls[i].first;
    // Application commands answer an Io error, plugin commands their plain-text form.
    const JsonIn details = reply.value.is_object() ? reply.value["details"] : reply.value;
    if (reply.value.is_object()) {
      EXPECT_EQ(reply.value["code"], 4) << calls[i].first;
    }
    EXPECT_TRUE(details.is_string() && details.get<std::string>().starts_with(no_thread))
        << calls[i].first << ": " << reply.value.dump();
  }

  set_soft_limit(ipc.host_pid(), RLIMIT_AS, RLIM_INFINITY);
  EXPECT_TRUE(ipc.call("cancel_conversion").ok);
  EXPECT_EQ(ipc.finish(), 0);
  // Exactly one answer per call.
  std::map<std::string, int> answers;
  for (const auto& line : ipc.lines())
    if (line.contains("id")) ++answers[line["id"].dump()];
  for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << "call " << id;
  EXPECT_EQ(answers.size(), calls.size() + 2);
}

TEST(HostileCallsIpcTest, thumbnails_are_rendered_a_few_at_a_time) {
  ScratchFolder folder;
  write_text(folder / "clip.mp4", "any bytes");
  fs::create_directories(folder / "running");
  // Stands in for ffmpeg: marks itself running until the test releases it, then fails.
  write_executable(folder / "resources" / "binaries" / "ffmpeg",
                   "#!/bin/sh\ntouch '" + (folder / "running").string() + "'/$$\nwhile [ ! -e '" +
                       (folder / "release").string() + "' ]; do sleep 0.05; done\nrm '" +
                       (folder / "running").string() + "'/$$\nexit 1\n");
  IpcSession ipc({"VELOXA_RESOURCE_DIR=" + (folder / "resources").string()});
  std::vector<int> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(ipc.send("get_video_thumbnail", {{"path", (folder / "clip.mp4").string()}}));

  for (int i = 0; i < 600 && entries_of(folder / "running").size() < 4; ++i) std::this_thread::sleep_for(100ms);
  // Time for any further render to start, if one could.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(entries_of(folder / "running").size(), 4u);
  write_text(folder / "release", "");
  for (const int id : ids) {
    const Reply reply = ipc.wait(id);
    EXPECT_TRUE(reply.ok && reply.value.is_null()) << reply.value.dump();
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
