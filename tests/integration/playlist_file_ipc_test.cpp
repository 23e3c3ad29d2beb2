// A file is read as itself only: a playlist or a concat list saved under a video's name
// fails like any other non-video, in the probes, the conversion and the thumbnail, and
// never pulls the local file it names into an output; real clips of every listed
// extension still convert and get thumbnails.
#include <gtest/gtest.h>

#include <sstream>

#include "clip_suite.h"
#include "clips.h"
#include "ipc_session.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// Text files that name another local file: an HLS playlist (whose segments are MPEG-TS)
// and an ffconcat list.
struct Trap {
  const char* form;
  std::string text;
};
const Trap kTraps[] = {
    {"hls",
     "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\nprivate/secret.ts\n"
     "#EXT-X-ENDLIST\n"},
    {"ffconcat", "ffconcat version 1.0\nfile private/secret.mp4\n"},
};

class PlaylistFileIpcTest : public ClipSuite<PlaylistFileIpcTest> {
 public:
  static void make_clips(const ScratchFolder& clips) {
    for (const char* name : {"secret.ts", "secret.mp4"}) make_clip(clips / name, {.rate = "30", .seconds = 1});
  }

 protected:
  // A folder holding trap.mp4 and, in a subfolder the scan does not list, the private
  // clips it may name.
  fs::path trap_folder(const std::string& name, const Trap& trap) {
    const fs::path folder = work_ / name;
    write_text(folder / "trap.mp4", trap.text);
    fs::copy(clips_->path(), folder / "private");
    return folder;
  }
};

// Whether one line of the text holds both parts.
bool has_line_with(const std::string& text, const std::string& first, const std::string& second) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(first) != std::string::npos && line.find(second) != std::string::npos) return true;
  return false;
}

TEST_F(PlaylistFileIpcTest, a_playlist_named_like_a_video_fails_alone_in_each_tool_and_leaves_no_output) {
  // Each way of reading the file gets its turn: both real tools (ffprobe refuses it),
  // ffmpeg's own probe without ffprobe, and a stand-in ffprobe that vouches for the file
  // so that ffmpeg's measure of it, which reads it as the conversion would, must refuse it.
  struct Setup {
    const char* name;
    std::optional<std::string> ffprobe;  // a stand-in script; nullopt: none; "": the real one
    std::string logged;                  // the log line that reports the failure
  };
  const Setup setups[] = {
      {"real-tools", "", "] [ERROR] ProbeFailed : probe failed for input "},
      {"ffmpeg-alone", std::nullopt, "] [ERROR] ProbeFailed : probe failed for input "},
      {"vouching-ffprobe",
       "#!/bin/sh\necho '{\"streams\":[{\"avg_frame_rate\":\"30/1\"}],\"format\":{\"duration\":\"1.0\"}}'\n",
       "] [ERROR] ProbeFailed : probe failed for input "},
  };
  for (const auto& setup : setups) {
    const fs::path resources = work_ / setup.name / "resources";
    link_real_tool(resources, "ffmpeg");
    if (setup.ffprobe && setup.ffprobe->empty()) link_real_tool(resources, "ffprobe");
    if (setup.ffprobe && !setup.ffprobe->empty()) write_executable(resources / "binaries" / "ffprobe", *setup.ffprobe);
    IpcSession ipc({"VELOXA_RESOURCE_DIR=" + resources.string()});
    for (const auto& trap : kTraps) {
      SCOPED_TRACE(std::string(setup.name) + ", " + trap.form);
      const fs::path in = trap_folder(std::string(setup.name) + "/" + trap.form, trap);
      const Reply reply = ipc.call("convert_videos", convert_args(conversion_params(in, 30)));
      ASSERT_TRUE(reply.ok) << reply.value.dump();
      EXPECT_EQ(reply.value, "Successfully converted 0 videos");
      EXPECT_FALSE(fs::exists(in / "converted_videos_30fps" / "trap_30fps.mp4"));
      EXPECT_TRUE(has_line_with(ipc.log_text(), setup.logged, (fs::canonical(in) / "trap.mp4").string()))
          << ipc.log_text();
    }
  }
}

TEST_F(PlaylistFileIpcTest, a_playlist_named_like_a_video_has_no_thumbnail) {
  IpcSession ipc;
  for (const auto& trap : kTraps) {
    const fs::path in = trap_folder(trap.form, trap);
    const Reply reply = ipc.call("get_video_thumbnail", {{"path", (in / "trap.mp4").string()}});
    ASSERT_TRUE(reply.ok) << trap.form << ": " << reply.value.dump().substr(0, 80);
    EXPECT_TRUE(reply.value.is_null()) << trap.form << ": " << reply.value.dump().substr(0, 80);
  }
}

TEST_F(PlaylistFileIpcTest, real_clips_of_every_listed_extension_still_convert_and_get_thumbnails) {
  const fs::path in = work_ / "in";
  const std::vector<std::string> names = {"a.mp4", "b.mkv", "c.avi", "d.mov", "e.webm"};
  for (const auto& name : names) make_clip(in / name, {.rate = "30", .seconds = 1});
  IpcSession ipc;
  const Reply reply = ipc.call("convert_videos", convert_args(conversion_params(in, 60)));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, "Successfully converted 5 videos") << ipc.log_text();
  for (const auto& name : names) {
    const fs::path source = in / name;
    const fs::path output = in / "converted_videos_60fps" /
                            (source.stem().string() + "_60fps" + source.extension().string());
    EXPECT_EQ(probe_media(output).video.value_or(StreamFacts{}).frames, 30u) << name;
    const Reply thumbnail = ipc.call("get_video_thumbnail", {{"path", source.string()}});
    EXPECT_TRUE(thumbnail.ok && thumbnail.value.is_string()) << name << ": " << thumbnail.value.dump().substr(0, 80);
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
