/*
 * Checks the output path helpers: the default output folder, output file names built from a source
 * name and a frame rate, the partial file and muxer for an output, and whether a path lies inside
 * a base folder. The last group runs on real files in a scratch folder, including a link that
 * points out of the base, so the checks see resolved paths rather than plain text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/folder_scan.h"
#include "engine/output_paths.h"
#include "scratch_folder.h"

namespace veloxa::engine {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;

// A blank output folder reaches the engine as none (see the request decoding's test).
TEST(OutputPathsTest, output_folder_defaults_inside_the_input_folder) {
  // With no output folder, the result is the input folder plus "converted_videos_" and the rate;
  // 29.97 keeps its fraction, while 60 is written without one.
  VideoConversionParams p{.input_folder = "/videos", .output_folder = std::nullopt, .target_fps = 29.97f};
  EXPECT_EQ(resolve_output_folder(p), "/videos/converted_videos_29.97fps");
  p.target_fps = 60.0f;
  // A trailing slash on the input folder gives no doubled separator in the result.
  p.input_folder = "/videos/";
  EXPECT_EQ(resolve_output_folder(p), "/videos/converted_videos_60fps");
  // A given output folder is used exactly as written, so its leading space stays.
  p.output_folder = " /out";
  EXPECT_EQ(resolve_output_folder(p), " /out");
}

// A name becomes stem, "_", rate, "fps." and extension, and the extension keeps its case; only the
// last dot splits it. A name with no dot, or only a leading one, is all stem and still ends in a
// dot.
TEST(OutputPathsTest, output_names_keep_stem_and_extension) {
  EXPECT_EQ(output_file_name("clip.MP4", 29.97f), "clip_29.97fps.MP4");
  EXPECT_EQ(output_file_name("movie.final.mkv", 60.0f), "movie.final_60fps.mkv");
  EXPECT_EQ(output_file_name("raw", 30.0f), "raw_30fps.");
  EXPECT_EQ(output_file_name(".clip", 30.0f), ".clip_30fps.");
  EXPECT_EQ(output_file_name("a b \"c\".webm", 23.976f), "a b \"c\"_23.976fps.webm");
}

// A half-written output never carries a video extension, so no folder scan lists it, and
// its muxer is always one of the known containers, never one that ffmpeg guesses from a
// name (a playlist writer for ".m3u8" that leaves segments behind).
TEST(OutputPathsTest, partial_outputs_hide_their_extension_and_name_a_known_muxer) {
  // Each case pairs an output path with its expected muxer, or with none when partial_output must
  // refuse the extension.
  const struct {
    const char* output;
    std::optional<std::string> format;
  } cases[] = {
      {"/o/a_60fps.mp4", "mp4"},   {"/o/a_60fps.MKV", "matroska"}, {"/o/a_60fps.webm", "webm"},
      {"/o/a_60fps.mov", "mov"},   {"/o/a_60fps.Avi", "avi"},      {"/o/a_60fps.ts", "mpegts"},
      {"/o/evil_30fps.m3u8", std::nullopt}, {"/o/a_60fps.txt", std::nullopt}, {"/o/raw_30fps.", std::nullopt},
      {"/o/a_60fps.mp4.m3u8", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    // The extension matches without regard to case (MKV, Avi), and only the last extension counts,
    // so ".mp4.m3u8" is refused.
    const auto partial = partial_output(c.output);
    ASSERT_EQ(partial.has_value(), c.format.has_value());
    if (!partial) continue;
    // The partial path is the output path with ".partial" appended, so it never ends in a video
    // extension.
    EXPECT_EQ(partial->path, std::string(c.output) + ".partial");
    EXPECT_EQ(partial->format, *c.format);
  }
  // The loop ties the scan's kVideoExtensions to partial_output: every extension the scan lists
  // must have a muxer.
  EXPECT_EQ(output_extensions_text(), "mp4, mkv, avi, mov, webm, ts");
  for (const std::string_view listed : kVideoExtensions)
    EXPECT_TRUE(partial_output("/o/a." + std::string(listed))) << "the scan lists ." << listed;
}

// Builds Videos/a.mp4, Videos/sub/a.mp4 and Videos2/a.mp4, plus Videos/link.mp4 pointing at the
// Videos2 file; Videos2 begins with the same text as Videos, so it checks that containment goes by
// path components.
class WithinBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "Videos" / "sub");
    fs::create_directories(root_ / "Videos2");
    for (const auto& f : {root_ / "Videos" / "a.mp4", root_ / "Videos" / "sub" / "a.mp4", root_ / "Videos2" / "a.mp4"})
      std::ofstream(f) << "x";
    fs::create_symlink(root_ / "Videos2" / "a.mp4", root_ / "Videos" / "link.mp4");
  }
  const ScratchFolder root_;
};

TEST_F(WithinBaseTest, accepts_files_inside_and_refuses_siblings_links_and_missing_files) {
  const std::string base = (root_ / "Videos").string();
  EXPECT_EQ(ensure_within_base(base + "/a.mp4", base).value(), root_ / "Videos" / "a.mp4");
  // ".." segments resolve and a trailing slash on the base is accepted; the value is the resolved
  // path.
  EXPECT_EQ(ensure_within_base(base + "/sub/../sub/a.mp4", base + "/").value(), root_ / "Videos" / "sub" / "a.mp4");

  const std::string sibling = (root_ / "Videos2" / "a.mp4").string();
  const auto outside = ensure_within_base(sibling, base);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), AppError(ErrorCode::PathTraversalDetected, "Path '" + sibling + "' is outside allowed directory"));

  // By name the link is inside the base, but its target is outside, so it is refused like the
  // sibling.
  EXPECT_EQ(ensure_within_base(base + "/link.mp4", base).error().code, ErrorCode::PathTraversalDetected);

  // A path that does not exist cannot be resolved, so it fails as an invalid input path, not as a
  // traversal.
  const auto missing = ensure_within_base(base + "/none.mp4", base);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::InvalidInputPath);
  EXPECT_TRUE(missing.error().details->starts_with("Invalid file path: ")) << *missing.error().details;

  // When the base itself is missing, the details name the base folder instead of the file.
  const auto no_base = ensure_within_base(base + "/none.mp4", base + "/nothing");
  EXPECT_TRUE(no_base.error().details->starts_with("Invalid base folder: "));
}

}  // namespace
}  // namespace veloxa::engine
