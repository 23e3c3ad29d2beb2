// A folder as it comes out of a downloaded archive (archives keep links) may hold links
// at the names the program writes: nothing is written, renamed or dated through one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "clip_suite.h"
#include "clips.h"
#include "held_ffmpeg.h"
#include "ipc_session.h"
#include "platform/file_system.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

constexpr const char* kKept = "export PATH=/usr/bin\n";
constexpr std::int64_t kKeptDate = 1000000000;

class PlantedLinksIpcTest : public ClipSuite<PlantedLinksIpcTest> {
 public:
  static void make_clips(const ScratchFolder& clips) {
    make_clip(clips / "short" / "clip.mp4", {.rate = "30", .seconds = 1});
  }

 protected:
  // A copy of a clip folder as the input folder of one row of a table, with room beside it.
  fs::path fresh_input(int row, const std::string& clip) {
    const fs::path in = work_ / std::to_string(row) / "in";
    fs::create_directories(in.parent_path());
    fs::copy(*clips_ / clip, in, fs::copy_options::recursive);
    return in;
  }

  // A file outside the input folder `in`, beside it, that a planted link leads to.
  static fs::path make_target(const fs::path& in) {
    const fs::path target = in.parent_path() / "home" / ".bashrc";
    write_text(target, kKept);
    const timespec date[2] = {{kKeptDate, 0}, {kKeptDate, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, target.c_str(), date, 0), 0);
    return target;
  }
  static std::int64_t modified(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
  }
};

TEST_F(PlantedLinksIpcTest, a_link_at_an_output_name_is_replaced_and_its_target_kept_also_when_stopped) {
  enum class Link { Symbolic, Hard };
  const struct {
    const char* name;
    const char* planted_at;
    Link link;
    bool stopped;
  } cases[] = {
      {"symbolic link at the temporary name", "clip_60fps.mp4.partial", Link::Symbolic, false},
      {"hard link at the temporary name", "clip_60fps.mp4.partial", Link::Hard, false},
      {"symbolic link at the output name", "clip_60fps.mp4", Link::Symbolic, false},
      {"hard link at the output name", "clip_60fps.mp4", Link::Hard, false},
      {"symbolic link at the temporary name, stopped", "clip_60fps.mp4.partial", Link::Symbolic, true},
      {"hard link at the temporary name, stopped", "clip_60fps.mp4.partial", Link::Hard, true},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = fresh_input(++row, "short");
    const fs::path target = make_target(in);
    const fs::path out = in / "converted_videos_60fps";
    fs::create_directories(out);
    if (c.link == Link::Symbolic) fs::create_symlink("../../home/.bashrc", out / c.planted_at);
    else fs::create_hard_link(target, out / c.planted_at);

    // A conversion to be stopped holds at its first progress report.
    const HeldFfmpeg holds("clip.mp4");
    IpcSession ipc(c.stopped ? std::vector<std::string>{holds.env()} : std::vector<std::string>{});
    const int convert = ipc.send("convert_videos", convert_args(conversion_params(in, 60)));
    if (c.stopped) {
      ASSERT_TRUE(holds.wait_until_held());
      EXPECT_TRUE(ipc.call("cancel_conversion").ok);
      EXPECT_EQ(ipc.wait(convert).value, JsonIn::parse(R"({"code":1,"details":null})"));
      EXPECT_FALSE(fs::exists(fs::symlink_status(out / "clip_60fps.mp4")));
    } else {
      EXPECT_EQ(ipc.wait(convert).value, "Successfully converted 1 videos");
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "clip_60fps.mp4")));
      const MediaFacts result = probe_media(out / "clip_60fps.mp4");
      ASSERT_TRUE(result.video);
      EXPECT_EQ(result.video->frames, probe_media(in / "clip.mp4").video->frames);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "clip_60fps.mp4.partial")));
    EXPECT_TRUE(read_text(target) == kKept) << "the link's target was written";
    EXPECT_EQ(modified(target), kKeptDate) << "the link's target was dated";
  }
}

// The output folder that the program makes inside the input folder is used only when it
// is a real folder; a folder the user picks is used as it is, links and all.
TEST_F(PlantedLinksIpcTest, a_link_planted_as_the_default_output_folder_is_refused_and_a_picked_one_is_used) {
  const struct {
    const char* name;
    bool target_exists;
    bool picked;
  } cases[] = {
      {"a link to a folder", true, false},
      {"a link to nothing", false, false},
      {"a link to a folder, picked by the user", true, true},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = fresh_input(++row, "short");
    const fs::path elsewhere = in.parent_path() / "elsewhere";
    if (c.target_exists) fs::create_directories(elsewhere);
    const fs::path folder = in / "converted_videos_60fps";
    fs::create_directory_symlink("../elsewhere", folder);

    JsonIn params = conversion_params(in, 60);
    if (c.picked) params["output_folder"] = folder.string();
    IpcSession ipc;
    const Reply reply = ipc.call("convert_videos", convert_args(params));
    if (c.picked) {
      EXPECT_EQ(reply.value, "Successfully converted 1 videos");
      EXPECT_TRUE(fs::is_regular_file(elsewhere / "clip_60fps.mp4"));
      continue;
    }
    EXPECT_EQ(reply.value, (JsonIn{{"code", 4},
                                   {"details", "Output folder " + folder.string() +
                                                   " is a symbolic link; no output is written through it"}}));
    EXPECT_TRUE(ipc.events().empty()) << "a file was started";
    EXPECT_EQ(fs::exists(elsewhere), c.target_exists);
    if (c.target_exists) {
      EXPECT_TRUE(fs::is_empty(elsewhere));
    }
  }
}

// The log, "log" in the application-data folder, is written only when it is a regular
// file: a named pipe there would hold every conversion, and a link would lead the entries
// and the emptying at rotation into another file. The program runs without a log then,
// and says so once on its error output.
TEST_F(PlantedLinksIpcTest, a_link_or_a_named_pipe_at_the_logs_name_is_neither_followed_nor_waited_on) {
  enum class Planted { Pipe, LinkToOldFile, LinkToNothing };
  const struct {
    const char* name;
    Planted planted;
  } cases[] = {
      {"a named pipe", Planted::Pipe},
      {"a link to a file past the log's age limit", Planted::LinkToOldFile},
      {"a link to nothing", Planted::LinkToNothing},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = fresh_input(++row, "short");
    const fs::path target = in.parent_path() / "home" / ".bashrc";
    // A link to nothing leads into a folder that exists, where a file could be made.
    if (c.planted == Planted::LinkToOldFile) make_target(in);
    else fs::create_directories(target.parent_path());

    IpcSession ipc;
    const fs::path log = ipc.app_data() / "log";
    fs::create_directories(ipc.app_data());
    if (c.planted == Planted::Pipe) ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    else fs::create_symlink(target, log);
    const auto planted = fs::symlink_status(log).type();

    const int convert = ipc.send("convert_videos", convert_args(conversion_params(in, 60)));
    const Reply reply = ipc.wait(convert, 60s);
    platform::Descriptor reader;
    // A conversion held by the pipe is let go by a reader that stays, so that the host ends.
    if (c.planted == Planted::Pipe && reply.value == "no reply")
      reader = platform::Descriptor(::open(log.c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_EQ(reply.value, "Successfully converted 1 videos");
    EXPECT_TRUE(fs::is_regular_file(in / "converted_videos_60fps" / "clip_60fps.mp4"));
    EXPECT_EQ(ipc.finish(), 0);
    EXPECT_EQ(fs::symlink_status(log).type(), planted);
    if (c.planted == Planted::LinkToOldFile) {
      EXPECT_TRUE(read_text(target) == kKept) << "the link's target was written";
      EXPECT_EQ(modified(target), kKeptDate) << "the link's target was dated";
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "a file was made through the link";
    }
    const std::string refused =
        "log file " + log.string() + " is a symbolic link or not a regular file; running without a log\n";
    const std::string errors = ipc.stderr_text();
    EXPECT_EQ(errors.find(refused), errors.rfind(refused)) << errors;
    EXPECT_NE(errors.find(refused), std::string::npos) << errors;
  }
}

}  // namespace
}  // namespace veloxa::integration_tests
