/*
 * Checks validate_params, which refuses the first out-of-range option with an error code and a
 * message quoting the value, together with the output path helpers and ensure_within_base on real
 * files in a scratch folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/output_paths.h"
#include "engine/request_validation.h"
#include "scratch_folder.h"

namespace veloxa::engine {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;

// Every option here is in range, so each case changes only what it tests; the empty output folder
// counts as unset.
VideoConversionParams valid_params() {
  return {.input_folder = "/videos",
          .output_folder = "",
          .target_fps = 60.0f,
          .cpu_limit = 75,
          .keep_audio = true,
          .audio_bitrate = 192,
          .use_custom_video_quality = false,
          .video_quality = 200,
          .files = {}};
}

// Gives "ok", or the error's code number, a space and its details, so one string comparison checks
// both.
std::string outcome(const VideoConversionParams& p) {
  const auto r = validate_params(p);
  return r ? std::string("ok") : std::to_string(static_cast<int>(r.error().code)) + " " + r.error().details.value_or("");
}

TEST(RequestChecksTest, validation_refuses_the_first_out_of_range_option) {
  const struct {
    // FPS is checked first, as the last case with three bad options shows. FPS allows 0.1 to 1000
    // inclusive and quotes the value in short form (0.0000001, inf). Bitrate is checked only with
    // audio kept, and CRF only with custom quality, which is why the default 200 passes.
    void (*change)(VideoConversionParams&);
    const char* expected;
  } cases[] = {
      {[](VideoConversionParams&) {}, "ok"},
      {[](VideoConversionParams& p) { p.target_fps = 0.0f; }, "20 FPS must be between 0.1 and 1000, got 0"},
      {[](VideoConversionParams& p) { p.target_fps = -5.0f; }, "20 FPS must be between 0.1 and 1000, got -5"},
      {[](VideoConversionParams& p) { p.target_fps = 0.0000001f; }, "20 FPS must be between 0.1 and 1000, got 0.0000001"},
      {[](VideoConversionParams& p) { p.target_fps = 0.099f; }, "20 FPS must be between 0.1 and 1000, got 0.099"},
      {[](VideoConversionParams& p) { p.target_fps = 0.1f; }, "ok"},
      {[](VideoConversionParams& p) { p.target_fps = 1000.0f; }, "ok"},
      {[](VideoConversionParams& p) { p.target_fps = 1000.5f; }, "20 FPS must be between 0.1 and 1000, got 1000.5"},
      {[](VideoConversionParams& p) { p.target_fps = INFINITY; }, "20 FPS must be between 0.1 and 1000, got inf"},
      {[](VideoConversionParams& p) { p.keep_audio = false, p.audio_bitrate = 0; }, "ok"},
      {[](VideoConversionParams& p) { p.audio_bitrate = 0; }, "24 Audio bitrate must be between 1 and 512 kbps, got 0"},
      {[](VideoConversionParams& p) { p.audio_bitrate = 512; }, "ok"},
      {[](VideoConversionParams& p) { p.audio_bitrate = 513; }, "24 Audio bitrate must be between 1 and 512 kbps, got 513"},
      {[](VideoConversionParams& p) { p.use_custom_video_quality = true, p.video_quality = 51; }, "ok"},
      {[](VideoConversionParams& p) { p.use_custom_video_quality = true, p.video_quality = 52; },
       "23 CRF must be between 0 and 51, got 52"},
      {[](VideoConversionParams& p) { p.cpu_limit = 0; }, "4 CPU limit must be between 1 and 100, got 0"},
      {[](VideoConversionParams& p) { p.cpu_limit = 101; }, "4 CPU limit must be between 1 and 100, got 101"},
      {[](VideoConversionParams& p) { p.cpu_limit = 1; }, "ok"},
      {[](VideoConversionParams& p) { p.target_fps = 0.0f, p.audio_bitrate = 0, p.cpu_limit = 0; },
       "20 FPS must be between 0.1 and 1000, got 0"},
  };
  for (const auto& c : cases) {
    VideoConversionParams p = valid_params();
    c.change(p);
    EXPECT_EQ(outcome(p), c.expected);
  }
}

TEST(RequestChecksTest, output_folder_defaults_inside_the_input_folder) {
  VideoConversionParams p = valid_params();
  p.target_fps = 29.97f;
  EXPECT_EQ(resolve_output_folder(p), "/videos/converted_videos_29.97fps");
  // A folder of only whitespace counts as unset, while a leading space before a real path is kept.
  p.output_folder = " \t ";
  p.target_fps = 60.0f;
  p.input_folder = "/videos/";
  EXPECT_EQ(resolve_output_folder(p), "/videos/converted_videos_60fps");
  p.output_folder = " /out";
  EXPECT_EQ(resolve_output_folder(p), " /out");
}

TEST(RequestChecksTest, output_names_keep_stem_and_extension) {
  // The rate goes before the last extension and a name without one ends in a dot.
  EXPECT_EQ(output_file_name("clip.MP4", 29.97f), "clip_29.97fps.MP4");
  EXPECT_EQ(output_file_name("movie.final.mkv", 60.0f), "movie.final_60fps.mkv");
  EXPECT_EQ(output_file_name("raw", 30.0f), "raw_30fps.");
  EXPECT_EQ(output_file_name(".clip", 30.0f), ".clip_30fps.");
  EXPECT_EQ(output_file_name("a b \"c\".webm", 23.976f), "a b \"c\"_23.976fps.webm");
}

// A half-written output never carries a video extension, so no folder scan lists it.
TEST(RequestChecksTest, partial_outputs_hide_their_extension_and_name_the_muxer) {
  const struct {
    const char* output;
    const char* partial;
    std::optional<std::string> format;
  } cases[] = {
      {"/o/a_60fps.mp4", "/o/a_60fps.mp4.partial", "mp4"},
      {"/o/a_60fps.MKV", "/o/a_60fps.MKV.partial", "matroska"},
      {"/o/a_60fps.webm", "/o/a_60fps.webm.partial", "webm"},
      {"/o/a_60fps.mov", "/o/a_60fps.mov.partial", "mov"},
      {"/o/a_60fps.Avi", "/o/a_60fps.Avi.partial", "avi"},
      {"/o/a_60fps.ts", "/o/a_60fps.partial.ts", std::nullopt},  // ffmpeg still reads the format from the name
      {"/o/raw_30fps.", "/o/raw_30fps.partial.", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case here gets a PartialOutput; an empty format leaves the muxer to the name.
    const PartialOutput partial = partial_output(c.output);
    EXPECT_EQ(partial.path, c.partial);
    EXPECT_EQ(partial.format, c.format) << c.output;
  }
}

// Videos2 shares its leading text with Videos, and the link inside Videos points at the Videos2
// file.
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
  // ".." segments and a trailing slash on the base resolve to the canonical file path.
  EXPECT_EQ(ensure_within_base(base + "/sub/../sub/a.mp4", base + "/").value(), root_ / "Videos" / "sub" / "a.mp4");

  const std::string sibling = (root_ / "Videos2" / "a.mp4").string();
  const auto outside = ensure_within_base(sibling, base);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), AppError(ErrorCode::PathTraversalDetected, "Path '" + sibling + "' is outside allowed directory"));

  // The link's target lies outside the base, so the name inside it does not let it through.
  EXPECT_EQ(ensure_within_base(base + "/link.mp4", base).error().code, ErrorCode::PathTraversalDetected);

  // A missing file cannot be resolved, so it fails as an invalid input path, not as a traversal.
  const auto missing = ensure_within_base(base + "/none.mp4", base);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::InvalidInputPath);
  EXPECT_TRUE(missing.error().details->starts_with("Invalid file path: ")) << *missing.error().details;

  // With a missing base, the details name the base folder instead.
  const auto no_base = ensure_within_base(base + "/none.mp4", base + "/nothing");
  EXPECT_TRUE(no_base.error().details->starts_with("Invalid base folder: "));
}

}  // namespace
}  // namespace veloxa::engine
