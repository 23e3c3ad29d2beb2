// A thread that cannot be started (the system's thread or memory limit) costs at most the
// file it serves: the batch answers, leaves no temporary file, and gives every file its
// final record; the host goes on serving.
#include <gtest/gtest.h>

#include "clip_suite.h"
#include "clips.h"
#include "ipc_session.h"
#include "platform/thread_start.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

class ThreadStartFaultsIpcTest : public ClipSuite<ThreadStartFaultsIpcTest> {
 public:
  static void make_clips(const ScratchFolder& clips) {
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) make_clip(clips / "three" / name, {.rate = "30", .seconds = 1});
  }

 protected:
  // Each file's final record, "name Status", in order.
  static std::vector<std::string> final_records(IpcSession& ipc) {
    std::vector<std::string> finals;
    for (const auto& [pos, e] : ipc.events())
      if (e["status"] != "Processing") finals.push_back(e["current_file"].get<std::string>() + " " + e["status"].get<std::string>());
    return finals;
  }
  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ThreadStartFaultsIpcTest, a_thread_that_cannot_start_costs_at_most_its_file) {
  const struct {
    const char* failing_start;  // the test-only variable's value
    std::string answer;         // the conversion's answer: its summary, or its error's details
    std::vector<std::string> finals;
    std::vector<std::string> outputs;
    std::string logged;  // a text the log holds
    bool first_file_only = false;
  } cases[] = {
      // The batch's own thread: answered with an error before any file; the next call runs.
      {"command-task:1", "cannot start a thread for the call: thread command-task not started: ", {}, {}, ""},
      // The read-ahead: every file is probed in its own turn instead.
      {"probe-prefetch",
       "Successfully converted 3 videos",
       {"a.mp4 Success", "b.mp4 Success", "c.mp4 Success"},
       {"a_60fps.mp4", "b_60fps.mp4", "c_60fps.mp4"},
       ""},
      // The second file's stall watch and its reader of ffmpeg's error output: that file fails.
      {"stall-watch:2",
       "Successfully converted 2 videos",
       {"a.mp4 Success", "b.mp4 Error", "c.mp4 Success"},
       {"a_60fps.mp4", "c_60fps.mp4"},
       "] [ERROR] ConversionFailed : conversion failed: thread stall-watch not started: "},
      {"ffmpeg-error-output:2",
       "Successfully converted 2 videos",
       {"a.mp4 Success", "b.mp4 Error", "c.mp4 Success"},
       {"a_60fps.mp4", "c_60fps.mp4"},
       "] [ERROR] ConversionFailed : conversion failed: thread ffmpeg-error-output not started: "},
      // The timer of a file's measure of its sound (the first file alone, so that no
      // read-ahead measures another file meanwhile): that file fails.
      {"scan-watch:1",
       "Successfully converted 0 videos",
       {"a.mp4 Error"},
       {},
       "] [ERROR] ConversionFailed : conversion failed: thread scan-watch not started: ",
       true},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_start);
    const fs::path in = work_ / std::to_string(row++);
    fs::copy(*clips_ / "three", in);
    const fs::path out = in / "converted_videos_60fps";
    IpcSession ipc({std::string(platform::kTestOnlyFailThreadStartVariable) + "=" + c.failing_start});

    JsonIn params = conversion_params(in, 60);
    if (c.first_file_only) params["files"] = {(in / "a.mp4").string()};
    const Reply reply = ipc.call("convert_videos", convert_args(params));
    const std::string answer = reply.ok ? reply.value.get<std::string>() : reply.value["details"].get<std::string>();
    EXPECT_TRUE(answer.starts_with(c.answer)) << reply.value.dump();
    EXPECT_EQ(final_records(ipc), c.finals);
    EXPECT_EQ(entries(out), c.outputs);  // no ".partial" among them
    if (!c.logged.empty()) {
      EXPECT_NE(ipc.log_text().find(c.logged), std::string::npos) << ipc.log_text();
    }

    // The host goes on: the same conversion again converts every file.
    EXPECT_EQ(ipc.call("convert_videos", convert_args(conversion_params(in, 60))).value,
              "Successfully converted 3 videos");
    EXPECT_EQ(entries(out), (std::vector<std::string>{"a_60fps.mp4", "b_60fps.mp4", "c_60fps.mp4"}));
    EXPECT_EQ(ipc.finish(), 0);
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
