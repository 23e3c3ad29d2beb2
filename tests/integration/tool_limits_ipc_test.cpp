// Tools that misbehave cannot hold or swamp the host: an endless line is read in linear
// time and cut to its start, output far beyond any real answer is not kept, and every
// child that never ends is stopped at a time limit of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include "clip_suite.h"
#include "clips.h"
#include "fake_listing.h"
#include "ipc_session.h"
#include "process_memory.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// Shell text that runs the action when ffmpeg is called to measure a source (for a frame
// listing).
std::string when_probing(const std::string& action) {
  return "case \" $* \" in *\" framecrc \"*) " + action + ";; esac\n";
}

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

// Shell text that records the shell's process id, then never ends.
std::string hang_recording_pid(const fs::path& pid_file) {
  return "echo $$ > " + pid_file.string() + "; exec /bin/sleep 600";
}

bool process_runs(const fs::path& pid_file) {
  const std::string pid = read_text(pid_file);
  return !pid.empty() && ::kill(std::stoi(pid), 0) == 0;
}

class ToolLimitsIpcTest : public ClipSuite<ToolLimitsIpcTest> {
 public:
  static void make_clips(const ScratchFolder& clips) { make_clip(clips / "clip.mp4", {.rate = "30", .seconds = 1}); }

 protected:
  // An input folder holding the clip.
  fs::path input_folder(const std::string& name) {
    const fs::path in = work_ / name / "in";
    fs::create_directories(in);
    fs::copy_file(*clips_ / "clip.mp4", in / "clip.mp4");
    return in;
  }
};

TEST_F(ToolLimitsIpcTest, an_endless_line_on_either_stream_of_ffmpeg_is_read_in_linear_time_and_kept_short) {
  // 64 MiB without a line end on both streams: searched again from its start after
  // every read, such a line would take many minutes.
  const std::size_t huge = 64u << 20;
  const fs::path resources = work_ / "resources";
  write_executable(resources / "binaries" / "ffmpeg",
                   "#!/bin/sh\n" + when_listing_frames(30) +
                       "{ printf BEGIN; " + letters(huge, 'x') + "; printf '\\nlast line\\n'; } >&2 &\n" +
                       letters(huge, 'y') + "\n"
                       "printf '\\nprogress=end\\n'\n"
                       "wait\n"
                       "exit 1\n");
  const fs::path in = input_folder("endless");
  IpcSession ipc({"VELOXA_RESOURCE_DIR=" + resources.string()});
  const Reply reply = reply_or_kill(ipc, ipc.send("convert_videos", convert_args(conversion_params(in, 60))));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, "Successfully converted 0 videos");
  // The error tail holds the endless line's start, then the line after it, in one entry.
  const std::string kept_start = "BEGIN" + std::string(platform::PipeReader::kMaxLineBytes - 5, 'x');
  const std::string log = ipc.log_text();
  EXPECT_NE(log.find(")\\n" + kept_start + "\\nlast line\n"), std::string::npos) << log.substr(0, 2000);
  EXPECT_LT(log.size(), 1u << 20);
}

TEST_F(ToolLimitsIpcTest, output_far_beyond_any_real_answer_is_not_kept) {
  const std::string flood = "head -c " + std::to_string(512u << 20) + " /dev/zero";
  struct Case {
    std::string name;
    std::string ffmpeg;                  // the stand-in ffmpeg; empty: the real one
    std::optional<std::string> ffprobe;  // the stand-in ffprobe; nullopt: none
    std::string command;
  };
  const Case cases[] = {
      {"ffprobe's answer", "", "#!/bin/sh\n" + flood + "\n", "convert_videos"},
      {"ffmpeg's error output while it measures a source", "#!/bin/sh\n" + when_probing(flood + " >&2") + "exit 1\n", std::nullopt,
       "convert_videos"},
      {"the thumbnail", "#!/bin/sh\n" + flood + "\n", std::nullopt, "get_video_thumbnail"},
      {"the encoder listing", "#!/bin/sh\n" + flood + "\n", std::nullopt, "get_gpu_info"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path resources = work_ / c.name / "resources";
    if (c.ffmpeg.empty()) link_real_tool(resources, "ffmpeg");
    else write_executable(resources / "binaries" / "ffmpeg", c.ffmpeg);
    if (c.ffprobe) write_executable(resources / "binaries" / "ffprobe", *c.ffprobe);
    const fs::path in = input_folder(c.name);
    const JsonIn args = c.command == "convert_videos"        ? convert_args(conversion_params(in, 60))
                        : c.command == "get_video_thumbnail" ? JsonIn{{"path", (in / "clip.mp4").string()}}
                                                             : JsonIn::object();
    IpcSession ipc({"VELOXA_RESOURCE_DIR=" + resources.string()});
    const Reply reply = reply_or_kill(ipc, ipc.send(c.command, args));
    EXPECT_TRUE(reply.ok) << reply.value.dump().substr(0, 200);
    if (!kAddressSanitizer) {
      const std::size_t peak = peak_memory_bytes(ipc.host_pid());
      EXPECT_LT(peak, 200u << 20) << "peak memory of the host: " << peak;
    }
  }
}

TEST_F(ToolLimitsIpcTest, probes_that_never_answer_are_stopped_at_their_own_limit) {
  // ffprobe hangs, and ffmpeg's own probe then reads the clip; without ffprobe, ffmpeg's
  // probe hangs and the file fails. Both run at once.
  const fs::path hung_ffprobe = work_ / "hung-ffprobe" / "resources";
  link_real_tool(hung_ffprobe, "ffmpeg");
  write_executable(hung_ffprobe / "binaries" / "ffprobe", "#!/bin/sh\n" + hang_recording_pid(work_ / "ffprobe.pid"));
  const fs::path hung_probe = work_ / "hung-ffmpeg-probe" / "resources";
  write_executable(hung_probe / "binaries" / "ffmpeg",
                   "#!/bin/sh\n" + when_probing(hang_recording_pid(work_ / "ffmpeg.pid")) + "exit 1\n");
  const fs::path in_a = input_folder("a");
  const fs::path in_b = input_folder("b");
  IpcSession a({"VELOXA_RESOURCE_DIR=" + hung_ffprobe.string()});
  IpcSession b({"VELOXA_RESOURCE_DIR=" + hung_probe.string()});
  const int call_a = a.send("convert_videos", convert_args(conversion_params(in_a, 60)));
  const int call_b = b.send("convert_videos", convert_args(conversion_params(in_b, 60)));
  const Reply reply_a = reply_or_kill(a, call_a);
  const Reply reply_b = reply_or_kill(b, call_b);
  EXPECT_EQ(reply_a.value, "Successfully converted 1 videos");
  EXPECT_FALSE(process_runs(work_ / "ffprobe.pid")) << "the hung ffprobe still runs";
  EXPECT_EQ(reply_b.value, "Successfully converted 0 videos");
  EXPECT_NE(b.log_text().find("/clip.mp4: ffmpeg probe timed out after 30 seconds without reading the source or "
                              "listing a frame\n"),
            std::string::npos)
      << b.log_text();
  EXPECT_FALSE(process_runs(work_ / "ffmpeg.pid")) << "the hung ffmpeg probe still runs";
}

TEST_F(ToolLimitsIpcTest, an_encoder_listing_or_adapter_query_that_never_answers_is_stopped) {
  // The listing hangs; or the listing names a working NVIDIA encoder and lspci hangs.
  const fs::path hung_listing = work_ / "hung-listing";
  write_executable(hung_listing / "resources" / "binaries" / "ffmpeg",
                   "#!/bin/sh\n" + hang_recording_pid(work_ / "listing.pid"));
  const fs::path hung_lspci = work_ / "hung-lspci";
  write_executable(hung_lspci / "resources" / "binaries" / "ffmpeg",
                   "#!/bin/sh\n[ \"$*\" = \"-hide_banner -encoders\" ] && echo ' V....D h264_nvenc'\nexit 0\n");
  write_executable(hung_lspci / "bin" / "lspci", "#!/bin/sh\n" + hang_recording_pid(work_ / "lspci.pid"));
  IpcSession a({"VELOXA_RESOURCE_DIR=" + (hung_listing / "resources").string()});
  IpcSession b({"VELOXA_RESOURCE_DIR=" + (hung_lspci / "resources").string(),
                "PATH=" + (hung_lspci / "bin").string() + ":/usr/bin:/bin"});
  const int call_a = a.send("get_gpu_info");
  const int call_b = b.send("get_gpu_info");
  const Reply reply_a = reply_or_kill(a, call_a);
  const Reply reply_b = reply_or_kill(b, call_b);
  EXPECT_EQ(reply_a.value, JsonIn::parse(R"({"gpu_type":"None","has_h264":false,"has_h265":false,"model_name":"None"})"));
  EXPECT_FALSE(process_runs(work_ / "listing.pid")) << "the hung listing still runs";
  EXPECT_EQ(reply_b.value,
            JsonIn::parse(R"({"gpu_type":"Nvidia","has_h264":true,"has_h265":false,"model_name":"NVIDIA GPU"})"));
  EXPECT_FALSE(process_runs(work_ / "lspci.pid")) << "the hung lspci still runs";
}

}  // namespace
}  // namespace veloxa::integration_tests
