// Stand-in ffprobe and ffmpeg that misbehave: one that hangs, one that reports success
// without an output or a picture, one whose duration is not a number. Stop still stops, a missing
// output is an error, and progress never runs ahead.
#include <gtest/gtest.h>

#include <signal.h>

#include "clips.h"
#include "fake_listing.h"
#include "engine/batch_conversion.h"
#include "ipc_session.h"
#include "tool_children.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// ffmpeg's frame listing of any input: 2 s of picture at 30 fps.
const std::string kDescribe = when_listing_frames(60);

// A resource folder whose ffmpeg lists inputs as above and then converts with
// `conversion` (a shell script body; the output file is its descriptor 3, as ffmpeg gets
// it, and "$out" that file's path); with an ffprobe of `ffprobe` when one is given.
class FakeTools {
 public:
  explicit FakeTools(const std::string& conversion, const std::optional<std::string>& ffprobe = std::nullopt) {
    write_executable(folder_ / "binaries" / "ffmpeg",
                     "#!/bin/sh\n" + kDescribe + "out=$(readlink /proc/$$/fd/3)\n" + conversion);
    if (ffprobe) write_executable(folder_ / "binaries" / "ffprobe", "#!/bin/sh\n" + *ffprobe);
  }
  [[nodiscard]] std::string env() const { return "VELOXA_RESOURCE_DIR=" + folder_.path().string(); }

 private:
  ScratchFolder folder_{"veloxa-tools"};
};

class FaultyToolsIpcTest : public ::testing::Test {
 protected:
  void SetUp() override { write_text(in_ / "a.mp4", "any bytes: the stand-in tools never read them"); }

  std::vector<std::string> statuses(IpcSession& ipc) {
    std::vector<std::string> out;
    for (const auto& [pos, e] : ipc.events()) {
      const std::string status = e["status"];
      out.push_back(status == "Processing" ? std::to_string(e["percentage"].get<int>()) : status);
    }
    return out;
  }

  ScratchFolder work_;
  const fs::path in_ = work_ / "in";
  const fs::path out_ = in_ / "converted_videos_60fps";
};

// Stop reaches a probe that never ends: it is killed, the conversion answers Cancelled at
// once and the next conversion does not wait behind it.
TEST_F(FaultyToolsIpcTest, stop_ends_a_hung_probe) {
  const fs::path pid_file = work_ / "probing";
  const FakeTools tools("exit 1\n", "echo $$ >> '" + pid_file.string() + "'\nexec sleep 600\n");
  IpcSession ipc({tools.env()});
  const int convert = ipc.send("convert_videos", convert_args(conversion_params(in_, 60)));
  ASSERT_EQ(recorded_pids(pid_file, 1, 60s).size(), 1u) << "ffprobe did not start";
  EXPECT_TRUE(ipc.call("cancel_conversion").ok);
  const Reply reply = ipc.wait(convert, 30s);
  EXPECT_EQ(reply.value, JsonIn::parse(R"({"code":1,"details":null})"));
  EXPECT_EQ(ipc.call("convert_videos", convert_args(conversion_params(work_ / "missing", 60))).value,
            JsonIn::parse(R"({"code":2,"details":null})"));
  const std::string log = ipc.log_text();
  EXPECT_NE(log.find("] [ERROR] Cancelled : conversion cancelled by user\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("ProbeFailed"), std::string::npos) << log;
}

// A tool that runs a child of its own, as a wrapper script does, is ended with that child:
// Stop answers at once instead of when the probe's limit runs out, and no process of the
// tool is left.
TEST_F(FaultyToolsIpcTest, stop_ends_a_tool_with_the_children_it_started) {
  struct Case {
    const char* name;
    std::string ffmpeg;
    std::optional<std::string> ffprobe;
  };
  const fs::path pid_file = work_ / "pids";
  const std::string hang = sleep_in_a_child_recording_pids(pid_file);
  const Case cases[] = {
      {"ffprobe", "#!/bin/sh\nexit 1\n", "#!/bin/sh\n" + hang},
      {"ffmpeg's probe", "#!/bin/sh\n" + hang, std::nullopt},
      {"the conversion", "#!/bin/sh\n" + kDescribe + hang, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(pid_file);
    ScratchFolder tools;
    write_executable(tools / "binaries" / "ffmpeg", c.ffmpeg);
    if (c.ffprobe) write_executable(tools / "binaries" / "ffprobe", *c.ffprobe);
    IpcSession ipc({"VELOXA_RESOURCE_DIR=" + tools.path().string()});
    const int convert = ipc.send("convert_videos", convert_args(conversion_params(in_, 60)));
    const std::vector<int> pids = recorded_pids(pid_file, 2);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(ipc.call("cancel_conversion").ok);
    EXPECT_EQ(ipc.wait(convert, 10s).value, JsonIn::parse(R"({"code":1,"details":null})"));
    EXPECT_EQ(still_running(pids), std::vector<int>{});
    fs::remove_all(out_);
  }
}

// ffmpeg that ends with code 0 but writes nothing to its output, or no picture (only the
// sound of a video it could not decode), fails the file.
TEST_F(FaultyToolsIpcTest, success_without_an_output_or_a_picture_is_an_error) {
  const struct {
    std::string conversion;
    std::string logged;
  } cases[] = {
      {"exit 0\n", "ffmpeg exited with code 0 but wrote no output (cmd: "},
      {": >&3\nexit 0\n", "ffmpeg exited with code 0 but wrote no output (cmd: "},
      {"printf 'sound' >&3\nprintf 'frame=0\\nprogress=end\\n'\nexit 0\n",
       "ffmpeg exited with code 0 but wrote no video frame (cmd: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conversion);
    const FakeTools tools(c.conversion);
    IpcSession ipc({tools.env()});
    EXPECT_EQ(ipc.call("convert_videos", convert_args(conversion_params(in_, 60))).value,
              "Successfully converted 0 videos");
    EXPECT_EQ(statuses(ipc), (std::vector<std::string>{"0", "0", "Error"}));
    EXPECT_TRUE(fs::is_empty(out_));
    EXPECT_NE(ipc.log_text().find("] [ERROR] FfmpegFailed : " + c.logged), std::string::npos) << ipc.log_text();
    fs::remove_all(out_);
  }
}

// A duration that is not a positive, finite number counts as missing, so ffmpeg's own
// measure of the source gives it (2 s, 1 s of output at 60 fps: 0.5 s of output is 50 %), in the
// bitrate mode (which refused 0 as InvalidNewDuration) and at a chosen quality (where 0
// put the progress at 99.9 % from the first line).
TEST_F(FaultyToolsIpcTest, a_probed_duration_that_is_not_a_positive_number_is_no_measure) {
  const struct {
    std::string duration;
    bool chosen_quality;
  } cases[] = {
      {"nan", false},
      {"inf", false},
      {"0.000000", false},
      {"0.000000", true},
      {"-5", false},
      {"-5", true},
      {"0." + std::string(400, '0') + "1", false},  // an underflow, read as 0
      {"1e-400", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration.substr(0, 10) + (c.chosen_quality ? " at a chosen quality" : " in bitrate mode"));
    const FakeTools tools("printf 'frame=30\\nout_time=00:00:00.500000\\nprogress=continue\\n'\nprintf 'video' >&3\n",
                          "printf '{\"streams\":[{\"avg_frame_rate\":\"30/1\"}],\"format\":{\"duration\":\"" +
                              c.duration + "\"}}'\n");
    JsonIn params = conversion_params(in_, 60);
    params["use_custom_video_quality"] = c.chosen_quality;
    IpcSession ipc({tools.env()});
    EXPECT_TRUE(ipc.call("convert_videos", convert_args(params)).ok);
    EXPECT_EQ(statuses(ipc), (std::vector<std::string>{"0", "0", "50", "100", "Success"}));
    EXPECT_NE(ipc.log_text().find("] [FFMPEG CMD] "), std::string::npos) << ipc.log_text();
    fs::remove_all(out_);
  }
}

// The per-file limit frees the batch from a tool that hangs, not from a slow encode: a
// file is given up only after the limit's span without progress (here 2 s, which only
// tests set). ffmpeg that reports progress for twice that span finishes; ffmpeg that
// stops reporting is killed and leaves no output, and the next file still runs.
TEST_F(FaultyToolsIpcTest, only_a_file_that_stops_progressing_is_given_up) {
  struct Case {
    const char* name;
    std::string conversion;
    std::vector<std::string> finals;
  };
  const Case cases[] = {
      {"progressing",
       "case \"$out\" in *a_60fps*) for frame in 1 2 3 4 5 6 7 8; do printf 'frame=%s\\n' $frame; sleep 0.5; done;; esac\n",
       {"a.mp4 Success", "b.mp4 Success"}},
      {"stuck",
       "case \"$out\" in *a_60fps*) printf 'frame=1\\n'; echo $$ > \"$out.pid\"; exec sleep 600;; esac\n",
       {"a.mp4 Error", "b.mp4 Success"}},
  };
  write_text(in_ / "b.mp4", "the second file");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeTools tools(c.conversion + "printf 'frame=120\\nprogress=end\\n'\nprintf 'video' >&3\n");
    IpcSession ipc({tools.env(), std::string(engine::kTestOnlyStallLimitVariable) + "=2"});
    EXPECT_TRUE(ipc.call("convert_videos", convert_args(conversion_params(in_, 60))).ok);
    std::vector<std::string> finals;
    for (const auto& [pos, e] : ipc.events())
      if (e["status"] != "Processing") finals.push_back(e["current_file"].get<std::string>() + " " + e["status"].get<std::string>());
    EXPECT_EQ(finals, c.finals);
    const bool given_up = c.finals.front() == "a.mp4 Error";
    EXPECT_EQ(fs::exists(out_ / "a_60fps.mp4"), !given_up);
    EXPECT_FALSE(fs::exists(out_ / "a_60fps.mp4.partial"));
    EXPECT_EQ(ipc.log_text().find("] [ERROR] ConversionTimeout : Conversion made no progress for 2 seconds\n") !=
                  std::string::npos,
              given_up)
        << ipc.log_text();
    if (given_up) {
      const std::string pid = read_text(out_ / "a_60fps.mp4.partial.pid");
      EXPECT_FALSE(!pid.empty() && ::kill(std::stoi(pid), 0) == 0) << "the stuck ffmpeg still runs";
    }
    fs::remove_all(out_);
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
