#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "clips.h"
#include "core/path_text.h"
#include "ipc_session.h"
#include "tool_children.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// Each character adds 6 bits to `group`, and each time 8 or more are held their top byte is
// emitted; bits above those shift out of the 32-bit value unread. For example, "TWE=" gives 19 and
// 22, so 12 bits emit 'M', then 4 gives 'a', and '=' stops the loop. Any character outside the
// alphabet makes the result empty.
std::string decode_base64(std::string_view text) {
  std::string out;
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const auto at = std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c);
    if (at == std::string_view::npos) return {};
    group = group << 6 | static_cast<std::uint32_t>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(group >> bits & 0xff);
    }
  }
  return out;
}

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Reads four bytes from `at`, most significant first. The cast to unsigned char keeps bytes of
// 0x80 and up from sign-extending, so bytes 00 00 01 40 give 320.
std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The size of the PNG picture that a data URL holds; fails the test if it holds none.
std::optional<PngSize> png_size_of(const JsonIn& reply) {
  const std::string prefix = "data:image/png;base64,";
  if (!reply.is_string() || !reply.get<std::string>().starts_with(prefix)) {
    ADD_FAILURE() << "not a PNG data URL: " << reply.dump().substr(0, 80);
    return std::nullopt;
  }
  const auto png = decode_base64(std::string_view(reply.get_ref<const std::string&>()).substr(prefix.size()));
  // Width and height are the first fields of the IHDR chunk: 8 bytes of signature, a 4-byte
  // length, the type at 12, then width at 16 and height at 20, so 24 bytes are the least that can
  // be read.
  if (png.size() < 24 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n" || png.substr(12, 4) != "IHDR") {
    ADD_FAILURE() << "the data URL does not decode to a PNG";
    return std::nullopt;
  }
  return PngSize{big_endian(png, 16), big_endian(png, 20)};
}

JsonIn path_args(const fs::path& path) { return {{"path", path_to_text(path)}}; }

TEST(ThumbnailIpcTest, generated_clips_give_png_data_urls_that_fit_320_pixels) {
  ScratchFolder folder;
  struct Case {
    std::string file_name;
    ClipSpec clip;
    PngSize expected;
  };
  // Expected sizes fit a 320-pixel box with the aspect kept: 640x360 halves to 320x180; 240x480
  // has its height capped, giving 160x320; 160x120 is not enlarged; 320x240 fits exactly.
  const Case cases[] = {
      {"wide.mp4", {.rate = "10", .seconds = 2, .size = "640x360", .audio = false}, {320, 180}},
      // Shorter than the seek point: the first frame is used.
      {"short tall.mkv", {.rate = "10", .seconds = 0.3, .size = "240x480", .audio = false}, {160, 320}},
      // Smaller than the box: not enlarged.
      {"small.webm", {.rate = "10", .seconds = 1, .size = "160x120", .audio = false}, {160, 120}},
      // A name that is not valid UTF-8 comes back from the page as the same path.
      {"odd \xff name.mp4", {.rate = "10", .seconds = 0.5, .size = "320x240", .audio = false}, {320, 240}},
  };
  for (const auto& c : cases) make_clip(folder / c.file_name, c.clip);

  IpcSession ipc;
  for (const auto& c : cases) {
    const auto reply = ipc.call("get_video_thumbnail", path_args(folder / c.file_name));
    // ASSERT stops at the first failing case, since a failed reply has no picture to measure.
    ASSERT_TRUE(reply.ok) << c.file_name << ": " << reply.value.dump();
    const auto size = png_size_of(reply.value);
    ASSERT_TRUE(size) << c.file_name;
    EXPECT_EQ(size->width, c.expected.width) << c.file_name;
    EXPECT_EQ(size->height, c.expected.height) << c.file_name;
  }
}

TEST(ThumbnailIpcTest, folder_missing_path_and_corrupt_file_answer_null) {
  ScratchFolder folder;
  write_text(folder / "corrupt.mp4", std::string(4096, '\x5a') + "not a video");
  write_text(folder / "empty.mp4", "");
  IpcSession ipc;
  // Each of these is still answered ok, with a null value rather than an error; only the missing
  // key below is refused.
  for (const auto& path : {folder.path(), folder / "missing.mp4", folder / "corrupt.mp4", folder / "empty.mp4"}) {
    const auto reply = ipc.call("get_video_thumbnail", path_args(path));
    EXPECT_TRUE(reply.ok) << path;
    EXPECT_TRUE(reply.value.is_null()) << path << ": " << reply.value.dump().substr(0, 80);
  }
  const auto no_path = ipc.call("get_video_thumbnail", JsonIn::object());
  EXPECT_FALSE(no_path.ok);
  EXPECT_EQ(no_path.value,
            "invalid args `path` for command `get_video_thumbnail`: command get_video_thumbnail missing required key "
            "path");
}

TEST(ThumbnailIpcTest, an_ffmpeg_that_never_ends_is_stopped_and_the_answer_is_null) {
  ScratchFolder folder;
  write_text(folder / "clip.mp4", "any bytes");
  const auto ffmpeg = folder / "resources" / "binaries" / "ffmpeg";
  // The script appends its shell's process id, then becomes the sleep, so the file's line count is
  // the number of starts and that id is the hung process.
  write_executable(ffmpeg, "#!/bin/sh\necho $$ >> " + (folder / "pids").string() + "\nexec /bin/sleep 60\n");
  IpcSession ipc({"VELOXA_RESOURCE_DIR=" + (folder / "resources").string()});
  const auto start = std::chrono::steady_clock::now();
  const auto reply = ipc.call("get_video_thumbnail", path_args(folder / "clip.mp4"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_TRUE(reply.value.is_null());
  // Well under the script's 60-second sleep, so the host must have stopped it.
  EXPECT_LT(elapsed, std::chrono::seconds(30));
  // Stopped at its time limit, and not started a second time.
  const auto pids = read_text(folder / "pids");
  ASSERT_EQ(std::count(pids.begin(), pids.end(), '\n'), 1) << pids;
  // kill with signal 0 only checks the process exists; a nonzero result means it is gone.
  EXPECT_NE(::kill(std::stoi(pids), 0), 0) << "the hung ffmpeg still runs";
}

// A host asked to end stops the renders that run and those waiting for their turn: it
// ends well within one render's time limit (10 s), where it waited for every render to
// run out its limit, four at a time; no render's process is left, and no waiting render
// starts.
TEST(ThumbnailIpcTest, ending_the_host_stops_running_and_waiting_renders) {
  ScratchFolder folder;
  write_text(folder / "clip.mp4", "any bytes");
  const fs::path pid_file = folder / "pids";
  write_executable(folder / "resources" / "binaries" / "ffmpeg",
                   "#!/bin/sh\n" + sleep_in_a_child_recording_pids(pid_file, 60));
  IpcSession ipc({"VELOXA_RESOURCE_DIR=" + (folder / "resources").string()});
  std::vector<int> calls;
  for (int i = 0; i < 8; ++i) calls.push_back(ipc.send("get_video_thumbnail", path_args(folder / "clip.mp4")));
  // Four render at once (two processes each); the other four wait.
  const std::vector<int> pids = recorded_pids(pid_file, 8);
  ASSERT_EQ(pids.size(), 8u);

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(ipc.host_pid(), SIGTERM), 0);
  // A host ended by SIGTERM reports 128 plus the signal number.
  EXPECT_EQ(ipc.finish(), 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 8s);
  for (const int id : calls) {
    // All eight calls, running or waiting, must have had a null answer from the host before it
    // ended.
    const Reply reply = ipc.wait(id, 1s);
    EXPECT_TRUE(reply.ok && reply.value.is_null()) << reply.value.dump().substr(0, 80);
  }
  EXPECT_EQ(still_running(pids), std::vector<int>{});
  // No new ids after the host ends, so none of the four waiting renders started.
  EXPECT_EQ(recorded_pids(pid_file, 0).size(), 8u) << "a waiting render started";
}

TEST(ThumbnailIpcTest, without_the_shipped_ffmpeg_the_answer_is_null) {
  ScratchFolder folder;
  make_clip(folder / "clip.mp4", {.rate = "10", .seconds = 1, .size = "320x240", .audio = false});
  // The resource folder exists but holds no binaries.
  fs::create_directories(folder / "resources");
  IpcSession ipc({"VELOXA_RESOURCE_DIR=" + (folder / "resources").string()});
  const auto reply = ipc.call("get_video_thumbnail", path_args(folder / "clip.mp4"));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_TRUE(reply.value.is_null());
}

TEST(ThumbnailIpcTest, two_calls_at_once_each_get_their_own_answer) {
  ScratchFolder folder;
  make_clip(folder / "clip.mp4", {.rate = "10", .seconds = 2, .size = "640x360", .audio = false});
  IpcSession ipc;
  // Both calls are sent before either is awaited, so they run at once; equal answers show neither
  // reply was crossed or cut short.
  const int first = ipc.send("get_video_thumbnail", path_args(folder / "clip.mp4"));
  const int second = ipc.send("get_video_thumbnail", path_args(folder / "clip.mp4"));
  const auto a = ipc.wait(first);
  const auto b = ipc.wait(second);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_TRUE(png_size_of(a.value));
  EXPECT_EQ(a.value, b.value);
}

}  // namespace
}  // namespace veloxa::integration_tests
