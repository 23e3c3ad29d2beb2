// Sources made to mislead through the real host and the real ffmpeg: chapter titles that
// the metadata format reads specially, chapter times beyond what containers hold,
// answers of ffprobe longer than any real file's, and titles that read like ffmpeg's own
// stream lines.
#include <gtest/gtest.h>

#include "clips.h"
#include "core/number_text.h"
#include "ipc_session.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

class HostileMediaIpcTest : public ::testing::Test {
 protected:
  // Converts the clip, the one file listed, at 25 fps; the output's path.
  fs::path convert_at_25(IpcSession& ipc, const fs::path& clip) {
    JsonIn params = conversion_params(clip.parent_path(), 25);
    params["files"] = {clip.string()};
    EXPECT_EQ(ipc.call("convert_videos", convert_args(params)).value, "Successfully converted 1 videos");
    return clip.parent_path() / "converted_videos_25fps" /
           (clip.stem().string() + "_25fps" + clip.extension().string());
  }

  ScratchFolder work_;
};

// A title that ends in a backslash, or holds any character that the metadata format
// reads specially, stays the chapter's own: 30 -> 25 fps moves each mark by 1.2.
TEST_F(HostileMediaIpcTest, chapter_titles_come_out_exactly_as_in_the_source) {
  const std::vector<ClipChapter> marks = {
      {0, 2, "one\\"}, {2, 4, "two\\\\"}, {4, 6, "=three; #[CHAPTER]\\"}, {6, 8, "\\\\four"}};
  IpcSession ipc;
  for (const std::string extension : {"mkv", "mp4"}) {
    SCOPED_TRACE(extension);
    const fs::path clip = work_ / extension / ("clip." + extension);
    make_clip(clip, {.rate = "30", .seconds = 8, .size = "16x16", .chapters = marks});
    ASSERT_EQ(chapter_marks(clip), marks) << "the clip maker wrote other chapters";
    const std::vector<ClipChapter> result = chapter_marks(convert_at_25(ipc, clip));
    ASSERT_EQ(result.size(), marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(result[i].title, marks[i].title);
      EXPECT_NEAR(result[i].start, marks[i].start * 1.2, 0.001);
      EXPECT_NEAR(result[i].end, marks[i].end * 1.2, 0.001);
    }
  }
}

// A chapter ending at 8e9 s fits Matroska's nanosecond clock, but 1.2 times as late does
// not: the time is kept within what every container holds, and the video converts.
TEST_F(HostileMediaIpcTest, a_chapter_at_an_absurd_time_does_not_fail_the_file) {
  IpcSession ipc;
  for (const std::string extension : {"mkv", "mp4"}) {
    SCOPED_TRACE(extension);
    const fs::path folder = work_ / ("absurd_" + extension);
    write_text(folder / "marks.txt", ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1\nSTART=0\nEND=1\ntitle=first\n"
                                     "[CHAPTER]\nTIMEBASE=1/1\nSTART=1\nEND=8000000000\ntitle=forever\n");
    const fs::path clip = folder / ("clip." + extension);
    auto made = platform::run_and_capture(
        {.program = kBuildResources / "binaries" / "ffmpeg",
         .args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=16x16:rate=30:duration=2", "-f", "ffmetadata", "-i", (folder / "marks.txt").string(),
                  "-map", "0", "-map_chapters", "1", "-c:v", "libx264", "-preset", "ultrafast", clip.string()}});
    ASSERT_TRUE(made && made.value().status.success()) << (made ? made.value().stderr_text : "");
    ASSERT_EQ(chapter_marks(clip).size(), 2u);
    const std::vector<ClipChapter> result = chapter_marks(convert_at_25(ipc, clip));
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].title, "first");
    EXPECT_NEAR(result[0].end, 1.2, 0.001);
    EXPECT_EQ(result[1].title, "forever");
    EXPECT_NEAR(result[1].start, 1.2, 0.001);
    // MP4 records each chapter's start alone; the last one ends with the file.
    if (extension == "mkv") {
      EXPECT_GT(result[1].end, 1e8);
    }
  }
}

// ffprobe's answer is read whole, however many chapters a file has: 10,500 chapters with
// 250-character titles make more than 4 MiB of it, which was cut, and the output carried
// no chapters without a word in the log.
TEST_F(HostileMediaIpcTest, thousands_of_long_chapter_titles_all_come_through) {
  std::vector<ClipChapter> marks;
  for (int i = 0; i < 10'500; ++i)
    marks.push_back({i * 0.001, (i + 1) * 0.001, std::to_string(i) + std::string(250, 'x')});
  IpcSession ipc;
  const fs::path clip = work_ / "many" / "clip.mkv";
  make_clip(clip, {.rate = "30", .seconds = 11, .size = "16x16", .audio = false, .chapters = marks});
  const std::vector<ClipChapter> result = chapter_marks(convert_at_25(ipc, clip));
  ASSERT_EQ(result.size(), marks.size());
  EXPECT_EQ(result.back().title, marks.back().title);
  EXPECT_NEAR(result.back().end, marks.back().end * 1.2, 0.001);
  EXPECT_EQ(ipc.log_text().find("[ERROR]"), std::string::npos) << ipc.log_text();
}

// An answer longer than any real file's is not read whole: the file converts without
// chapters or tags, with ffprobe's other facts, and the log says why. (ffprobe stands in
// here for a file whose chapter titles or creation time would make it.)
TEST_F(HostileMediaIpcTest, chapters_beyond_the_answer_bound_are_left_out_and_the_log_says_why) {
  ScratchFolder tools;
  link_real_tool(tools.path(), "ffmpeg");
  write_executable(tools / "binaries" / "ffprobe",
                   "#!/bin/sh\ncase \"$*\" in\n  *tags*) head -c 70000000 /dev/zero | tr '\\0' ' '; exit 0;;\n"
                   "esac\nexec '" + (kBuildResources / "binaries" / "ffprobe").string() + "' \"$@\"\n");
  const fs::path clip = work_ / "long" / "clip.mkv";
  make_clip(clip, {.rate = "30", .seconds = 2, .size = "16x16", .chapters = {{0, 1, "one"}, {1, 2, "two"}}});
  IpcSession ipc({"VELOXA_RESOURCE_DIR=" + tools.path().string()});
  const fs::path out = convert_at_25(ipc, clip);
  EXPECT_TRUE(chapter_marks(out).empty());
  const MediaFacts result = probe_media(out);
  ASSERT_TRUE(result.video);
  EXPECT_EQ(result.video->frames, 60u);
  EXPECT_NE(ipc.log_text().find("] [ERROR] ChaptersNotRead : chapters of " + clip.string() +
                                " not read: ffprobe's answer with them is longer than 64 MiB; the output carries none\n"),
            std::string::npos)
      << ipc.log_text();
  EXPECT_EQ(ipc.log_text().find("ProbeFallback"), std::string::npos) << ipc.log_text();
}

// Without ffprobe the rate is read from ffmpeg's description, from its own stream lines
// alone: a title that reads like one ("Stream Video 1 fps") is metadata, and a 25 s
// video at 30 fps stays 30 s long at 25 fps.
TEST_F(HostileMediaIpcTest, a_title_that_reads_like_a_stream_line_does_not_set_the_rate) {
  ScratchFolder tools;
  link_real_tool(tools.path(), "ffmpeg");
  const fs::path clip = work_ / "title" / "clip.mkv";
  make_clip(clip, {.rate = "30", .seconds = 25, .size = "16x16", .audio = false,
                   .codecs = {"-c:v", "libx264", "-preset", "ultrafast", "-metadata", "title=Stream Video 1 fps"}});
  IpcSession ipc({"VELOXA_RESOURCE_DIR=" + tools.path().string()});
  const MediaFacts result = probe_media(convert_at_25(ipc, clip));
  ASSERT_TRUE(result.video);
  EXPECT_EQ(result.video->frames, 750u);
  EXPECT_NEAR(result.video->duration, 30.0, 1.0 / 25);
}

}  // namespace
}  // namespace veloxa::integration_tests
