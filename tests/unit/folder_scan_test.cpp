/*
 * Exercises scan_video_folder on a scratch tree: which entries count as video files, how they are
 * ordered, how extensions are matched, and which AppError each failure gives. The fixture makes
 * in/sub under the scratch root before every test. The names helper scans with a fresh CancelToken
 * and reduces the result to file names, recording a failed expectation on error instead of
 * aborting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/folder_scan.h"
#include "scratch_folder.h"

namespace veloxa::engine {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;

class FolderScanTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "in" / "sub"); }
  // Writes size bytes of 'x', so a test can check the size the scan reports.
  void touch(const fs::path& p, std::size_t size = 1) { std::ofstream(p, std::ios::binary) << std::string(size, 'x'); }

  std::vector<std::string> names(const std::string& folder) {
    auto r = scan_video_folder(folder, CancelToken());
    EXPECT_TRUE(r) << debug_app_error(r.error());
    std::vector<std::string> out;
    if (r)
      for (const auto& f : r.value()) out.push_back(f.name);
    return out;
  }

  const ScratchFolder root_;
};

TEST_F(FolderScanTest, lists_plain_video_files_only_in_natural_order) {
  const fs::path in = root_ / "in";
  touch(in / "b.MP4", 7);
  touch(in / "a.mkv");
  touch(in / "notes.txt");
  touch(in / "sub" / "c.mp4");
  touch(root_ / "elsewhere.mp4");
  // The link, the folder named like a video, the text file and the file inside sub must all be
  // skipped, leaving only a.mkv and b.MP4.
  fs::create_symlink(root_ / "elsewhere.mp4", in / "link.mp4");
  fs::create_directory(in / "folder.mp4");
  // The folder is asked for as in/sub/.., yet the expected path is built from in, so results carry
  // the resolved folder path.
  const auto r = scan_video_folder(in.string() + "/sub/..", CancelToken());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].name, "a.mkv");
  EXPECT_EQ((*r)[0].path, (in / "a.mkv").string());  // canonical folder, whatever form was asked
  EXPECT_EQ((*r)[1].name, "b.MP4");
  EXPECT_EQ((*r)[1].size, 7u);
}

TEST_F(FolderScanTest, extensions_are_matched_after_full_lower_casing) {
  const fs::path in = root_ / "in";
  for (const char* name : {".mp4", "movie.mp4.", "archive.tar.MOV", "clip.Mp4", "clip.mpeg", "clip.m4v", "clip.wmv",
                           "clip.ts", "kelvin.m\xE2\x84\xAAv", "bad\xFF.webm", "x.avi"})
    touch(in / name);
  // Only five names survive: a bare extension, a trailing dot and the other extensions tried are
  // dropped. The expected vector also shows how a name holding an invalid byte is reported back.
  EXPECT_EQ(names(in.string()),
            (std::vector<std::string>{"archive.tar.MOV", "bad\xEF\x9F\xBF.webm", "clip.Mp4", "kelvin.m\xE2\x84\xAAv", "x.avi"}));
}

TEST_F(FolderScanTest, failures_carry_their_codes) {
  EXPECT_EQ(scan_video_folder((root_ / "missing").string(), CancelToken()).error(), AppError(ErrorCode::FolderNotFound));
  // An empty path gives FolderNotFound just as a missing one does. A path naming a file gives Io,
  // with the system error number at the end of its details.
  EXPECT_EQ(scan_video_folder("", CancelToken()).error(), AppError(ErrorCode::FolderNotFound));
  touch(root_ / "in" / "file.mp4");
  const auto file = scan_video_folder((root_ / "in" / "file.mp4").string(), CancelToken());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, ErrorCode::Io);
  EXPECT_TRUE(file.error().details->ends_with("(os error 20)")) << *file.error().details;
}

TEST_F(FolderScanTest, a_cancelled_token_stops_a_scan_with_entries_but_not_an_empty_one) {
  // The token is cancelled before either scan. The empty folder still yields an empty list, so
  // cancellation is only noticed while entries are being walked.
  CancelToken token;
  token.cancel();
  fs::create_directories(root_ / "empty");
  EXPECT_TRUE(scan_video_folder((root_ / "empty").string(), token).value().empty());
  touch(root_ / "in" / "a.mp4");
  EXPECT_EQ(scan_video_folder((root_ / "in").string(), token).error(), AppError(ErrorCode::Cancelled));
}

}  // namespace
}  // namespace veloxa::engine
