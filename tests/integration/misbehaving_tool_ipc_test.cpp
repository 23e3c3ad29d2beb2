// Tools that misbehave cannot hold or swamp the host: an endless line is read in linear
// time and cut to its start.
#include "clips.h"
#include "ipc_session.h"

namespace veloxa::engine_tests {
namespace {

// The description that ffmpeg's probe prints for a 30 fps clip of one second.
const std::string kDescribeClip =
    "printf 'Input #0\\n  Duration: 00:00:01.00, start: 0.000000\\n  Stream #0:0: Video: h264, 160x120, 30 fps\\n' "
    ">&2";

// Shell text that writes this many bytes of one letter, without a line end.
std::string letters(std::size_t count, char letter) {
  return "head -c " + std::to_string(count) + " /dev/zero | tr '\\0' " + letter;
}

// Waits for a call's reply; a host that gives none in time is killed, so that the test
// fails instead of waiting for the calls it still runs.
Reply reply_or_kill(IpcSession& ipc, int id) {
  const Reply reply = ipc.wait(id);
  if (reply.value == "no reply") ipc.kill_host();
  return reply;
}

class MisbehavingToolIpcTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clips_ = new ScratchFolder("veloxa-tools");
    make_clip(*clips_ / "clip.mp4", {.rate = "30", .seconds = 1});
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }

  // An input folder holding the clip.
  fs::path input_folder(const std::string& name) {
    const fs::path in = work_ / name / "in";
    fs::create_directories(in);
    fs::copy_file(*clips_ / "clip.mp4", in / "clip.mp4");
    return in;
  }

  static ScratchFolder* clips_;
  ScratchFolder work_;
};
ScratchFolder* MisbehavingToolIpcTest::clips_ = nullptr;

TEST_F(MisbehavingToolIpcTest, an_endless_line_on_either_stream_of_ffmpeg_is_read_in_linear_time_and_kept_short) {
  // 64 MiB without a line end on both streams: read anew after every read, as a
  // search from the start does, they would take many minutes.
  const std::size_t huge = 64u << 20;
  const fs::path resources = work_ / "resources";
  write_executable(resources / "binaries" / "ffmpeg", "#!/bin/sh\ncase \" $* \" in *\" -hide_banner \"*) " +
                                                          kDescribeClip + "; exit 1;; esac\n{ printf BEGIN; " +
                                                          letters(huge, 'x') + "; printf '\\nlast line\\n'; } >&2 &\n" +
                                                          letters(huge, 'y') + "\nprintf '\\nprogress=end\\n'\nwait\nexit 1\n");
  const fs::path in = input_folder("endless");
  IpcSession ipc({"VELOXA_RESOURCE_DIR=" + resources.string()});
  const Reply reply = reply_or_kill(ipc, ipc.send("convert_videos", convert_args(conversion_params(in, 60))));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, "Successfully converted 0 videos");
  // The error tail holds the endless line's start, then the line after it.
  const std::string kept_start = "BEGIN" + std::string(platform::PipeReader::kMaxLineBytes - 5, 'x');
  const std::string log = ipc.log_text();
  EXPECT_NE(log.find(")\n" + kept_start + "\nlast line\n"), std::string::npos) << log.substr(0, 2000);
  EXPECT_LT(log.size(), 1u << 20);
}

}  // namespace
}  // namespace veloxa::engine_tests
