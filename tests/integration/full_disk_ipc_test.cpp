// A disk that fills while ffmpeg writes an output's end (its index, its trailer): ffmpeg
// still exits with code 0, but the file is not whole. It is an error, it leaves nothing
// behind, and the batch goes on.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "clip_suite.h"
#include "clips.h"
#include "ipc_session.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

constexpr std::uintmax_t kPage = 4096;  // a tmpfs gives out room in whole pages

// A tmpfs of `bytes` (rounded up to whole pages) mounted at `folder`, unmounted when
// dropped.
class SmallDisk {
 public:
  SmallDisk(const fs::path& folder, std::uintmax_t bytes) : folder_(folder) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
    else error_ = errno;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] int error() const { return error_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
  int error_ = 0;
};

class FullDiskIpcTest : public ClipSuite<FullDiskIpcTest> {
 public:
  static void make_clips(const ScratchFolder& clips) {
    for (const char* ext : {"mp4", "mkv"}) {
      make_clip(clips / ext / ("a_long." + std::string(ext)), {.rate = "30", .seconds = 4});
      make_clip(clips / ext / ("b_short." + std::string(ext)), {.rate = "30", .seconds = 1});
    }
  }

 protected:
  static JsonIn params_into(const fs::path& in, const fs::path& out) {
    JsonIn params = conversion_params(in, 60);
    params["output_folder"] = out.string();
    return params;
  }
  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The disk holds all of the long file's output but its last page, so ffmpeg fails only
// while it writes the file's end; then the short file's output fits.
TEST_F(FullDiskIpcTest, an_output_cut_short_by_a_full_disk_is_an_error_and_the_batch_goes_on) {
  for (const std::string ext : {"mp4", "mkv"}) {
    SCOPED_TRACE(ext);
    const fs::path in = copy_of(ext);
    const std::string long_output = "a_long_60fps." + ext;
    const std::string short_output = "b_short_60fps." + ext;

    // The same conversion on a roomy disk gives the outputs' sizes.
    const fs::path roomy = work_ / ("roomy-" + ext);
    {
      IpcSession ipc;
      ASSERT_EQ(ipc.call("convert_videos", convert_args(params_into(in, roomy))).value,
                "Successfully converted 2 videos");
    }
    const std::uintmax_t long_pages = (fs::file_size(roomy / long_output) + kPage - 1) / kPage;
    const std::uintmax_t room = (long_pages - 1) * kPage;
    ASSERT_LE(fs::file_size(roomy / short_output), room);

    const fs::path disk = work_ / ("disk-" + ext);
    const SmallDisk small(disk, room);
    if (!small.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(small.error());
    IpcSession ipc;
    EXPECT_EQ(ipc.call("convert_videos", convert_args(params_into(in, disk))).value,
              "Successfully converted 1 videos");
    std::vector<std::string> finals;
    for (const auto& [pos, e] : ipc.events())
      if (e["status"] != "Processing") finals.push_back(e["current_file"].get<std::string>() + " " + e["status"].get<std::string>());
    EXPECT_EQ(finals, (std::vector<std::string>{"a_long." + ext + " Error", "b_short." + ext + " Success"}));
    // Neither the cut file nor its temporary name is left; the next file's output is whole.
    ASSERT_EQ(entries(disk), std::vector<std::string>{short_output});
    const MediaFacts written = probe_media(disk / short_output);
    ASSERT_TRUE(written.video);
    EXPECT_EQ(written.video->frames, probe_media(roomy / short_output).video->frames);
    const std::string log = ipc.log_text();
    EXPECT_NE(log.find("] [ERROR] FfmpegFailed : ffmpeg exited with code 0 but did not write the whole output: "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
