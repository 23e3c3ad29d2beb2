// Stopping work: cancel_conversion, a scan that stops a conversion, a second conversion
// that waits, and no ffmpeg left behind by a cancel or by the host's end.
#include <gtest/gtest.h>

#include "clip_suite.h"
#include "clips.h"
#include "fake_listing.h"
#include "held_ffmpeg.h"
#include "ipc_session.h"
#include "tool_children.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

class CancellationIpcTest : public ClipSuite<CancellationIpcTest> {
 public:
  static void make_clips(const ScratchFolder& clips) {
    make_clip(clips / "stopped" / "stopped.mp4", {.rate = "30", .seconds = 2});
    make_clip(clips / "short" / "a.mp4", {.rate = "30", .seconds = 1});
  }

 protected:
  // The conversion of stopped.mp4 (plus a second file after it), which holds_ holds.
  JsonIn params_with_a_file_after(const fs::path& in) {
    fs::copy(*clips_ / "short" / "a.mp4", in / "zz_after.mp4");
    return conversion_params(in, 60);
  }

  // Holds the conversion of stopped.mp4 at its first progress report: it is running
  // whenever the test stops it.
  HeldFfmpeg holds_{"stopped.mp4"};
};

TEST_F(CancellationIpcTest, cancel_mid_file_kills_ffmpeg_removes_the_partial_output_and_answers_cancelled) {
  const fs::path in = copy_of("stopped");
  IpcSession ipc({holds_.env()});
  const int convert = ipc.send("convert_videos", convert_args(params_with_a_file_after(in)));
  ASSERT_TRUE(holds_.wait_until_held());
  // The output's name holds nothing while ffmpeg writes.
  const fs::path partial = in / "converted_videos_60fps" / "stopped_60fps.mp4.partial";
  EXPECT_TRUE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(in / "converted_videos_60fps" / "stopped_60fps.mp4"));

  const Reply cancel = ipc.call("cancel_conversion");
  EXPECT_TRUE(cancel.ok);
  EXPECT_TRUE(cancel.value.is_null());
  const Reply reply = ipc.wait(convert);
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, JsonIn::parse(R"({"code":1,"details":null})"));

  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(in / "converted_videos_60fps" / "stopped_60fps.mp4"));
  EXPECT_FALSE(fs::exists(in / "converted_videos_60fps" / "zz_after_60fps.mp4"));
  EXPECT_TRUE(fs::exists(in / "converted_videos_60fps"));  // the folder stays
  EXPECT_EQ(still_running(ffmpeg_processes_mentioning(in.string())), std::vector<int>{});

  std::vector<JsonIn> cancelled;
  bool processing_after_cancel = false;
  for (const auto& [pos, e] : ipc.events()) {
    if (e["status"] == "Cancelled") cancelled.push_back(e);
    else if (!cancelled.empty() && e["status"] == "Processing") processing_after_cancel = true;
  }
  EXPECT_FALSE(processing_after_cancel);
  ASSERT_EQ(cancelled.size(), 2u);
  for (const auto& e : cancelled) {
    EXPECT_EQ(e["current_file"], "");
    EXPECT_EQ(e["current_file_index"], 0);
    EXPECT_EQ(e["percentage"], 0.0);
  }
  EXPECT_EQ(cancelled[0]["total_files"].get<int>() + cancelled[1]["total_files"].get<int>(), 2);  // one from the cancel, one from the batch
  EXPECT_NE(ipc.log_text().find("] [ERROR] Cancelled : conversion cancelled by user\n"), std::string::npos);
}

TEST_F(CancellationIpcTest, cancel_with_nothing_running_emits_one_record_each_time) {
  IpcSession ipc;
  EXPECT_TRUE(ipc.call("cancel_conversion").ok);
  EXPECT_TRUE(ipc.call("cancel_conversion").ok);
  const auto events = ipc.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& [pos, e] : events)
    EXPECT_EQ(e, JsonIn::parse(R"({"current_file":"","current_file_index":0,"total_files":0,"percentage":0.0,"status":"Cancelled"})"));
}

TEST_F(CancellationIpcTest, a_scan_during_a_conversion_stops_the_conversion_and_answers_its_list) {
  const fs::path in = copy_of("stopped");
  IpcSession ipc({holds_.env()});
  const int convert = ipc.send("convert_videos", convert_args(params_with_a_file_after(in)));
  ASSERT_TRUE(holds_.wait_until_held());
  const Reply scan = ipc.call("get_video_files", {{"folderPath", in.string()}});
  ASSERT_TRUE(scan.ok) << scan.value.dump();
  EXPECT_EQ(scan.value.size(), 2u);
  const Reply reply = ipc.wait(convert);
  EXPECT_EQ(reply.value, JsonIn::parse(R"({"code":1,"details":null})"));
  EXPECT_FALSE(fs::exists(in / "converted_videos_60fps" / "stopped_60fps.mp4"));
  int cancelled = 0;
  for (const auto& [pos, e] : ipc.events()) cancelled += e["status"] == "Cancelled" ? 1 : 0;
  EXPECT_EQ(cancelled, 1);  // only the batch's own record: no cancel_conversion was called
}

TEST_F(CancellationIpcTest, a_second_conversion_waits_for_the_first_and_then_runs_in_full) {
  const fs::path first = copy_of("short");
  const fs::path second = work_ / "second";
  fs::copy(*clips_ / "short", second, fs::copy_options::recursive);
  fs::rename(second / "a.mp4", second / "b.mp4");
  IpcSession ipc;
  const int one = ipc.send("convert_videos", convert_args(conversion_params(first, 60)));
  ASSERT_TRUE(ipc.wait_for_event([](const JsonIn& e) { return e["current_file"] == "a.mp4"; }));
  const int two = ipc.send("convert_videos", convert_args(conversion_params(second, 60)));
  const Reply r1 = ipc.wait(one);
  const Reply r2 = ipc.wait(two);
  EXPECT_TRUE(r1.ok) << r1.value.dump();
  EXPECT_TRUE(r2.ok) << r2.value.dump();
  EXPECT_LT(r1.position, r2.position);
  // The first batch gives its permit back as it ends, just before its answer is written,
  // so the second may start between the two; it never starts before the first's last
  // record.
  std::size_t first_done = 0;
  for (const auto& [pos, e] : ipc.events())
    if (e["current_file"] == "a.mp4" && e["status"] == "Success") first_done = pos;
  ASSERT_GT(first_done, 0u);
  for (const auto& [pos, e] : ipc.events())
    if (e["current_file"] == "b.mp4") {
      EXPECT_GT(pos, first_done) << "the second batch started before the first ended";
    }
  EXPECT_TRUE(fs::exists(second / "converted_videos_60fps" / "b_60fps.mp4"));
}

// SIGTERM and SIGINT stop the host as Stop does: ffmpeg ended, nothing half-written left,
// the batch's Cancelled record sent; then the host exits.
TEST_F(CancellationIpcTest, a_termination_signal_cancels_the_batch_and_ends_the_host) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ScratchFolder work;
    const fs::path in = work / "stopped";
    fs::copy(*clips_ / "stopped", in, fs::copy_options::recursive);
    const fs::path out = in / "converted_videos_60fps";
    IpcSession ipc({holds_.env()});
    const int convert = ipc.send("convert_videos", convert_args(params_with_a_file_after(in)));
    ASSERT_TRUE(holds_.wait_until_held());
    ASSERT_TRUE(fs::exists(out / "stopped_60fps.mp4.partial"));
    ASSERT_EQ(::kill(ipc.host_pid(), signal), 0);
    EXPECT_EQ(ipc.wait(convert).value, JsonIn::parse(R"({"code":1,"details":null})"));
    EXPECT_EQ(ipc.finish(), 128 + signal);
    EXPECT_TRUE(fs::is_empty(out)) << "a partial output was left";
    EXPECT_EQ(still_running(ffmpeg_processes_mentioning(in.string())), std::vector<int>{});
    EXPECT_TRUE(ipc.wait_for_event([](const JsonIn& e) { return e["status"] == "Cancelled"; }, 1s));
  }
}

// A host killed outright leaves its partial output, under a name no scan lists as a
// video; the next batch that writes the same output removes it.
TEST_F(CancellationIpcTest, a_partial_output_left_by_a_killed_host_never_counts_and_goes_with_the_next_batch) {
  const fs::path in = copy_of("stopped");
  const fs::path out = in / "converted_videos_60fps";
  {
    IpcSession ipc({holds_.env()});
    ipc.send("convert_videos", convert_args(params_with_a_file_after(in)));
    ASSERT_TRUE(holds_.wait_until_held());
    ipc.kill_host();
    (void)ipc.finish();
  }
  EXPECT_TRUE(fs::exists(out / "stopped_60fps.mp4.partial"));
  EXPECT_FALSE(fs::exists(out / "stopped_60fps.mp4"));
  IpcSession scan;
  EXPECT_EQ(scan.call("get_video_files", {{"folderPath", out.string()}}).value, JsonIn::array());

  // The next batch, with a stand-in ffmpeg that converts at once.
  ScratchFolder tools;
  write_executable(tools / "binaries" / "ffmpeg",
                   "#!/bin/sh\n" + when_listing_frames(600, 30, "640x480") + "printf 'frame=1200\\n' \nprintf 'video' >&3\n");
  IpcSession next({"VELOXA_RESOURCE_DIR=" + tools.path().string()});
  JsonIn params = conversion_params(in, 60);
  params["files"] = JsonIn::array({(in / "stopped.mp4").string()});
  EXPECT_EQ(next.call("convert_videos", convert_args(params)).value, "Successfully converted 1 videos");
  EXPECT_FALSE(fs::exists(out / "stopped_60fps.mp4.partial"));
  EXPECT_EQ(read_text(out / "stopped_60fps.mp4"), "video");
}

TEST_F(CancellationIpcTest, no_ffmpeg_outlives_the_host) {
  const fs::path in = copy_of("stopped");
  IpcSession ipc({holds_.env()});
  ipc.send("convert_videos", convert_args(params_with_a_file_after(in)));
  ASSERT_TRUE(holds_.wait_until_held());
  const std::vector<int> converting = ffmpeg_processes_mentioning(in.string());
  ASSERT_FALSE(converting.empty());
  ipc.kill_host();
  (void)ipc.finish();
  EXPECT_EQ(still_running(converting), std::vector<int>{});
}

}  // namespace
}  // namespace veloxa::integration_tests
