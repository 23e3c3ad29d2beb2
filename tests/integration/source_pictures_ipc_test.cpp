// The pictures a conversion encodes, through the real host and the real ffmpeg: odd frame
// sizes, and which of several video streams is taken.
#include <gtest/gtest.h>

#include "clips.h"
#include "core/number_text.h"
#include "ipc_session.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

class SourcePicturesIpcTest : public ::testing::Test {
 protected:
  ScratchFolder work_;
};

std::string ffprobe_text(const fs::path& file, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-v", "error"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(file.string());
  auto run = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffprobe", .args = all});
  if (!run || !run.value().status.success()) report_fixture_failure("ffprobe failed on " + file.string());
  return run ? run.value().stdout_text : "";
}

// The mean brightness (0-255) of a rectangle of the first frame.
int brightness(const fs::path& file, int x, int y, int width, int height) {
  const std::string crop = "format=gray,crop=" + std::to_string(width) + ":" + std::to_string(height) + ":" + std::to_string(x) +
                           ":" + std::to_string(y) + ",showinfo";
  auto run = platform::run_and_capture({.program = kBuildResources / "binaries" / "ffmpeg",
                                        .args = {"-hide_banner", "-nostdin", "-i", file.string(), "-frames:v", "1",
                                                 "-vf", crop, "-f", "null", "-"}});
  const std::string text = run ? run.value().stderr_text : "";
  const auto mean = text.find("mean:[");
  if (mean == std::string::npos) {
    report_fixture_failure("no frame measured in " + file.string() + ": " + text);
    return -1;
  }
  return std::stoi(text.substr(mean + 6));
}

// Window recordings and cropped clips often have odd sizes, which H.264 in 4:2:0 cannot
// take: the picture gets one black row or column at its edge, never scaled or cropped;
// VP9 in WebM takes the size as it is. The source has a white line along its right and
// bottom edges, which must stay the last column and row of its picture.
TEST_F(SourcePicturesIpcTest, odd_frame_sizes_convert_whole_with_an_added_edge_where_the_encoder_needs_one) {
  const std::vector<std::string> x264_444 = {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv444p"};
  const struct {
    std::string extension;
    int width;
    int height;
    std::vector<std::string> codecs;
    bool even = true;  // the output's size is made even
  } cases[] = {
      {"mp4", 84, 33, x264_444},
      {"ts", 84, 33, x264_444},
      {"mkv", 321, 241, {"-c:v", "ffv1"}},
      {"mov", 640, 465, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"}},
      {"avi", 321, 241, {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-c:a", "pcm_u8"}},
      {"webm", 84, 33, {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"}, false},
  };
  IpcSession ipc;
  for (const auto& c : cases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(c.extension + " " + size);
    const fs::path in = work_ / c.extension;
    const fs::path clip = in / ("clip." + c.extension);
    const std::string w = std::to_string(c.width);
    const std::string h = std::to_string(c.height);
    make_clip(clip, {.rate = "30",
                     .seconds = 1,
                     .size = std::to_string(c.width + 1) + "x" + std::to_string(c.height + 1),
                     .video_filter = "format=yuv444p,crop=" + w + ":" + h + ":0:0,drawbox=color=black:t=fill,"
                                     "drawbox=x=iw-1:y=0:w=1:h=ih:color=white:t=fill,"
                                     "drawbox=x=0:y=ih-1:w=iw:h=1:color=white:t=fill",
                     .codecs = c.codecs});
    JsonIn params = conversion_params(in, 60);
    params["files"] = {clip.string()};
    ASSERT_EQ(ipc.call("convert_videos", convert_args(params)).value, "Successfully converted 1 videos");
    const fs::path out = in / "converted_videos_60fps" / ("clip_60fps." + c.extension);
    const MediaFacts source = probe_media(clip);
    const MediaFacts result = probe_media(out);
    ASSERT_TRUE(source.video && result.video);
    EXPECT_EQ(result.video->frames, source.video->frames);
    const int width = c.even ? (c.width + 1) / 2 * 2 : c.width;
    const int height = c.even ? (c.height + 1) / 2 * 2 : c.height;
    // (MPEG-TS lists its streams twice, once in its program.)
    EXPECT_TRUE(ffprobe_text(out, {"-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                                   "default=noprint_wrappers=1"})
                    .starts_with("width=" + std::to_string(width) + "\nheight=" + std::to_string(height) + "\n"));
    // The source's edges are where they were, and the added edge is black.
    EXPECT_GT(brightness(out, c.width - 1, 0, 1, c.height - 1), 150);
    EXPECT_GT(brightness(out, 0, c.height - 1, c.width - 1, 1), 150);
    EXPECT_LT(brightness(out, 0, 0, c.width - 1, c.height - 1), 40);
    if (width > c.width) {
      EXPECT_LT(brightness(out, c.width, 0, 1, height), 40);
    }
    if (height > c.height) {
      EXPECT_LT(brightness(out, 0, c.height, width, 1), 40);
    }
  }
}

// The rate and duration of the retime are those of the stream that is encoded: ffmpeg's
// own choice (the largest picture, a default stream first), never a cover picture; the
// other video streams are left out, the sound is kept.
TEST_F(SourcePicturesIpcTest, the_retime_follows_the_video_stream_that_is_encoded) {
  const fs::path ffmpeg = kBuildResources / "binaries" / "ffmpeg";
  const auto make = [&](const fs::path& path, std::vector<std::string> args) {
    fs::create_directories(path.parent_path());
    std::vector<std::string> all = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(path.string());
    auto made = platform::run_and_capture({.program = ffmpeg, .args = all});
    if (!made || !made.value().status.success())
      report_fixture_failure("ffmpeg did not make " + path.string() + ": " + (made ? made.value().stderr_text : ""));
  };
  const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=frequency=440:duration=3"};
  const struct {
    std::string name;
    std::vector<std::string> args;
  } cases[] = {
      // A small first stream at 10 fps, and the default one, larger, at 30 fps.
      {"angles.mkv",
       {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=3", "-f", "lavfi", "-i",
        "testsrc2=size=640x480:rate=30:duration=3", sound[0], sound[1], sound[2], sound[3], "-map", "0", "-map", "1",
        "-map", "2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-disposition:v:0", "0",
        "-disposition:v:1", "default"}},
      // A cover picture, larger than the video.
      {"covered.mp4",
       {"-f", "lavfi", "-i", "color=red:size=640x640:rate=1:duration=1", "-f", "lavfi", "-i",
        "testsrc2=size=64x48:rate=30:duration=3", sound[0], sound[1], sound[2], sound[3], "-map", "0", "-map", "1",
        "-map", "2", "-c:v:0", "mjpeg", "-c:v:1", "libx264", "-preset", "ultrafast", "-c:a", "aac",
        "-disposition:v:0", "attached_pic"}},
  };
  IpcSession ipc;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = work_ / fs::path(c.name).stem();
    make(in / c.name, c.args);
    JsonIn params = conversion_params(in, 25);
    params["files"] = {(in / c.name).string()};
    ASSERT_EQ(ipc.call("convert_videos", convert_args(params)).value, "Successfully converted 1 videos");
    const fs::path out = in / "converted_videos_25fps" / (fs::path(c.name).stem().string() + "_25fps" +
                                                          fs::path(c.name).extension().string());
    EXPECT_EQ(ffprobe_text(out, {"-show_entries", "stream=codec_type", "-of", "csv=p=0"}), "video\naudio\n");
    const MediaFacts result = probe_media(out);
    ASSERT_TRUE(result.video && result.audio);
    EXPECT_EQ(result.video->frames, 90u);
    EXPECT_NEAR(result.video->duration, 3.6, 1.0 / 25);
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
