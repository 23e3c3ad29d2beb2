// Bad input gets a clear answer and loses nothing: failing files fail alone, odd names
// work, unusable folders and tools answer their codes, no source is ever overwritten.
#include <gtest/gtest.h>

#include <random>

#include "clip_suite.h"
#include "clips.h"
#include "fake_listing.h"
#include "ipc_session.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// The suite's clips are made by make_clips into clips_. good.mp4 is a 1 s clip at 30 fps, and each
// test copies it wherever it needs a valid source.
class BadInputIpcTest : public ClipSuite<BadInputIpcTest> {
 public:
  static void make_clips(const ScratchFolder& clips) { make_clip(clips / "good.mp4", {.rate = "30", .seconds = 1}); }

 protected:
  // The parent folders are created first, because copy_file fails without them. copy_file also
  // fails when the target exists, so each target name can be used only once per test.
  void add_clip(const fs::path& target) {
    fs::create_directories(target.parent_path());
    fs::copy_file(*clips_ / "good.mp4", target);
  }
  // Gathers one file's final statuses in event order, skipping Processing records. file is
  // compared with current_file, which holds the bare name such as "a.mp4", not a path.
  std::vector<std::string> statuses_of(IpcSession& ipc, const std::string& file) {
    std::vector<std::string> out;
    for (const auto& [pos, e] : ipc.events())
      if (e["current_file"] == file && e["status"] != "Processing") out.push_back(e["status"]);
    return out;
  }
};

// The a_, b_, c_ prefixes put the good clip between the two unreadable ones. A failure before or
// after it must neither stop it nor be counted as a success.
TEST_F(BadInputIpcTest, corrupt_and_empty_files_fail_alone_and_only_successes_are_counted) {
  const fs::path in = work_ / "in";
  add_clip(in / "b_good.mp4");
  // 20000 bytes from a generator with a fixed seed, so every run writes the same noise.
  std::string noise(20000, '\0');
  std::mt19937 random(7);
  // Only the low byte of each draw is kept.
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  write_text(in / "a_random.mp4", noise);
  write_text(in / "c_empty.mp4", "");
  IpcSession ipc;
  const Reply reply = ipc.call("convert_videos", convert_args(conversion_params(in, 60)));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  // Only the one success counts, so the reply says 1 and not 3.
  EXPECT_EQ(reply.value, "Successfully converted 1 videos");
  EXPECT_EQ(statuses_of(ipc, "a_random.mp4"), std::vector<std::string>{"Error"});
  EXPECT_EQ(statuses_of(ipc, "b_good.mp4"), std::vector<std::string>{"Success"});
  EXPECT_EQ(statuses_of(ipc, "c_empty.mp4"), std::vector<std::string>{"Error"});
  const fs::path out = in / "converted_videos_60fps";
  EXPECT_TRUE(fs::exists(out / "b_good_60fps.mp4"));
  EXPECT_FALSE(fs::exists(out / "a_random_60fps.mp4"));
  EXPECT_FALSE(fs::exists(out / "c_empty_60fps.mp4"));
  // The probe error names the canonical input folder, so the expected text resolves in the same
  // way.
  const std::string log = ipc.log_text();
  EXPECT_NE(log.find("] [ERROR] ProbeFailed : probe failed for input " + fs::canonical(in).string() + "/a_random.mp4: ffmpeg probe could not read the source (exit code 1): "),
            std::string::npos)
      << log;
  // The empty file fails with the same probe error; only the tail of its entry is checked.
  EXPECT_NE(log.find("/c_empty.mp4: ffmpeg probe could not read the source (exit code 1): "), std::string::npos);
}

TEST_F(BadInputIpcTest, odd_file_names_convert_and_keep_their_bytes) {
  const fs::path in = work_ / "in";
  // A name with spaces, both kinds of quotes and raw high bytes, to test quoting and encoding.
  const std::string odd = "a b 'single' \"double\" \xC3\xA9t\xC3\xA9 \xFF\xFE";
  add_clip(in / (odd + ".mp4"));
  IpcSession ipc;
  const Reply listing = ipc.call("get_video_files", {{"folderPath", in.string()}});
  ASSERT_TRUE(listing.ok);
  ASSERT_EQ(listing.value.size(), 1u);
  // The page gets valid UTF-8 (the stray bytes as private-use characters) and sends the
  // same text back in `files`.
  const std::string path_text = listing.value[0]["path"];
  // files replaces the folder scan with the exact path text the listing returned.
  JsonIn params = conversion_params(in, 24);
  params["files"] = JsonIn::array({path_text});
  const Reply reply = ipc.call("convert_videos", convert_args(params));
  ASSERT_TRUE(reply.ok) << reply.value.dump() << ipc.stderr_text();
  EXPECT_EQ(reply.value, "Successfully converted 1 videos");
  // The output keeps the source's bytes in its name, with _24fps put before the extension.
  EXPECT_TRUE(fs::exists(in / "converted_videos_24fps" / (odd + "_24fps.mp4")));
  // In the logged command the input path is quoted, and its double quotes are escaped with
  // backslashes.
  EXPECT_NE(ipc.log_text().find(" -i \"" + in.string() + "/a b 'single' \\\"double\\\""), std::string::npos)
      << ipc.log_text();
}

TEST_F(BadInputIpcTest, folders_and_tools_that_cannot_serve_answer_their_codes) {
  add_clip(work_ / "in" / "a.mp4");
  write_text(work_ / "plain.txt", "x");
  fs::create_directories(work_ / "empty");
  IpcSession ipc;
  const auto scan = [&](const fs::path& p) { return ipc.call("get_video_files", {{"folderPath", p.string()}}); };
  // A missing folder answers code 2 without details, and a plain file answers code 4 with the OS
  // text. An empty folder is no error, only an empty list.
  EXPECT_EQ(scan(work_ / "missing").value, JsonIn::parse(R"({"code":2,"details":null})"));
  EXPECT_EQ(scan(work_ / "plain.txt").value, JsonIn::parse(R"J({"code":4,"details":"Not a directory (os error 20)"})J"));
  EXPECT_EQ(scan(work_ / "empty").value, JsonIn::array());

  const auto convert = [&](const JsonIn& p) { return ipc.call("convert_videos", convert_args(p)); };
  // Converting an empty folder answers code 3, and its output folder is not created.
  EXPECT_EQ(convert(conversion_params(work_ / "empty", 30)).value, JsonIn::parse(R"({"code":3,"details":null})"));
  EXPECT_FALSE(fs::exists(work_ / "empty" / "converted_videos_30fps"));
  EXPECT_EQ(convert(conversion_params(work_ / "missing", 30)).value, JsonIn::parse(R"({"code":2,"details":null})"));

  JsonIn blocked = conversion_params(work_ / "in", 30);
  // An output folder below a plain file cannot be created, so it answers code 4 as the scan does.
  blocked["output_folder"] = (work_ / "plain.txt" / "out").string();
  EXPECT_EQ(convert(blocked).value, JsonIn::parse(R"J({"code":4,"details":"Not a directory (os error 20)"})J"));

  // cpu_limit is 0 as well, yet the answer names only the rate.
  JsonIn bad_rate = conversion_params(work_ / "in", 0);
  bad_rate["cpu_limit"] = 0;
  EXPECT_EQ(convert(bad_rate).value, JsonIn::parse(R"({"code":20,"details":"FPS must be between 0.1 and 1000, got 0"})"));
  // At such a rate ffmpeg would write a file that grows for hours.
  EXPECT_EQ(convert(conversion_params(work_ / "in", 0.0000001)).value,
            JsonIn::parse(R"({"code":20,"details":"FPS must be between 0.1 and 1000, got 0.0000001"})"));

  // A number where input_folder should be fails to decode. The reply is then a plain string, not a
  // code object, and no progress event is sent.
  const Reply undecodable = ipc.call("convert_videos", {{"params", {{"input_folder", 5}}}});
  EXPECT_FALSE(undecodable.ok);
  EXPECT_TRUE(undecodable.value.is_string());
  EXPECT_TRUE(undecodable.value.get<std::string>().starts_with("invalid args `params` for command `convert_videos`: "));
  EXPECT_TRUE(ipc.events().empty());

  // VELOXA_RESOURCE_DIR points at an empty folder, so the host finds no ffmpeg. It answers code 10
  // with the path it looked in, binaries/ffmpeg below that folder.
  ScratchFolder no_tools;
  IpcSession without_ffmpeg({"VELOXA_RESOURCE_DIR=" + no_tools.path().string()});
  EXPECT_EQ(without_ffmpeg.call("convert_videos", convert_args(conversion_params(work_ / "in", 30))).value,
            JsonIn::parse(R"({"code":10,"details":"Bundled ffmpeg not found at: )" +
                          (no_tools.path() / "binaries" / "ffmpeg").string() + R"("})"));
}

// Four given files: one outside the input folder, one missing, one folder named like a video, and
// one good clip. Each fails or succeeds on its own, and current_file_index follows the given order
// starting at 1.
TEST_F(BadInputIpcTest, given_files_are_checked_one_by_one) {
  const fs::path in = work_ / "in";
  add_clip(in / "a.mp4");
  add_clip(work_ / "outside" / "b.mp4");
  fs::create_directories(in / "folder.mp4");
  JsonIn params = conversion_params(in, 30);
  params["files"] = JsonIn::array({(work_ / "outside" / "b.mp4").string(), (in / "missing.mp4").string(),
                                   (in / "folder.mp4").string(), (in / "a.mp4").string()});
  IpcSession ipc;
  const Reply reply = ipc.call("convert_videos", convert_args(params));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, "Successfully converted 1 videos");
  std::vector<std::pair<std::string, int>> finals;
  for (const auto& [pos, e] : ipc.events())
    if (e["status"] != "Processing") finals.emplace_back(e["status"], e["current_file_index"].get<int>());
  EXPECT_EQ(finals, (std::vector<std::pair<std::string, int>>{{"Error", 1}, {"Error", 2}, {"Error", 3}, {"Success", 4}}));
  (void)ipc.finish();
  const std::string err = ipc.stderr_text();
  // A path outside the input folder is refused as PathTraversalDetected. A missing one is refused
  // as InvalidInputPath, with the OS error.
  EXPECT_NE(err.find("Path validation failed for " + (work_ / "outside" / "b.mp4").string() +
                     ": AppError { code: PathTraversalDetected, details: Some(\"Path '"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Path validation failed for " + (in / "missing.mp4").string() +
                     ": AppError { code: InvalidInputPath, details: Some(\"Invalid file path: No such file or directory (os error 2)\") }"),
            std::string::npos);
  // The folder named folder.mp4 fails without any path-validation line in stderr.
  EXPECT_EQ(err.find("folder.mp4"), std::string::npos);
  // b.mp4, taken from outside, is not written into the output folder.
  EXPECT_FALSE(fs::exists(in / "converted_videos_30fps" / "b_30fps.mp4"));
}

// With the output folder set to the input folder, a_30fps.mp4 is both a file of the batch and the
// name a.mp4's output would take. a.mp4 fails, and the existing file keeps its bytes.
TEST_F(BadInputIpcTest, an_output_that_would_replace_a_source_is_not_written) {
  const fs::path in = work_ / "in";
  add_clip(in / "a.mp4");
  write_text(in / "a_30fps.mp4", "precious");
  JsonIn params = conversion_params(in, 30);
  params["output_folder"] = in.string();
  IpcSession ipc;
  const Reply reply = ipc.call("convert_videos", convert_args(params));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(read_text(in / "a_30fps.mp4"), "precious");
  EXPECT_EQ(statuses_of(ipc, "a.mp4"), std::vector<std::string>{"Error"});
  (void)ipc.finish();
  EXPECT_NE(ipc.stderr_text().find("a_30fps.mp4 is a source of this batch"), std::string::npos) << ipc.stderr_text();
}

// Two given sources with one name share an output name; the second is refused rather
// than written over the first one's output.
TEST_F(BadInputIpcTest, two_sources_with_one_name_keep_the_first_output) {
  // a/x.mp4 is the 1 s copy and b/x.mp4 a 2 s clip, so the frame count tells which source an
  // output came from.
  const fs::path in = work_ / "in";
  add_clip(in / "a" / "x.mp4");
  make_clip(in / "b" / "x.mp4", {.rate = "30", .seconds = 2});
  JsonIn params = conversion_params(in, 30);
  params["files"] = JsonIn::array({(in / "a" / "x.mp4").string(), (in / "b" / "x.mp4").string()});
  IpcSession ipc;
  const Reply reply = ipc.call("convert_videos", convert_args(params));
  EXPECT_EQ(reply.value, "Successfully converted 1 videos");
  std::vector<std::pair<std::string, int>> finals;
  for (const auto& [pos, e] : ipc.events())
    if (e["status"] != "Processing") finals.emplace_back(e["status"], e["current_file_index"].get<int>());
  EXPECT_EQ(finals, (std::vector<std::pair<std::string, int>>{{"Success", 1}, {"Error", 2}}));
  const MediaFacts output = probe_media(in / "converted_videos_30fps" / "x_30fps.mp4");
  ASSERT_TRUE(output.video);
  // The output has as many frames as a/x.mp4, so it is the first source's output that was kept.
  EXPECT_EQ(output.video->frames, probe_media(in / "a" / "x.mp4").video->frames);
  (void)ipc.finish();
  EXPECT_NE(ipc.stderr_text().find("x_30fps.mp4 was already written by this batch from another source; " +
                                   (in / "b" / "x.mp4").string() + " is not converted"),
            std::string::npos)
      << ipc.stderr_text();
}

// A line feed in a media tag or in a file name stays inside its log entry, written \n:
// the text after it cannot pass for an entry of its own.
TEST_F(BadInputIpcTest, a_tag_or_a_file_name_cannot_forge_a_log_entry) {
  // Text shaped like the start of a log entry. If the line feed before it reached the log
  // unescaped, it would begin a line of its own.
  const std::string forged = "[2026-01-01T00:00:00+00:00] [ERROR] Forged : entry";
  struct Case {
    const char* name;
    std::string file_name;
    std::optional<std::string> ffprobe;  // a stand-in; nullopt: the real one
  };
  // In the first case the ffprobe is a script whose answer puts a line feed and the forged text in
  // the creation_time tag. In the second case the real ffprobe reads a file whose name holds them.
  const Case cases[] = {
      {"a creation-time tag", "a.mp4",
       "#!/bin/sh\nprintf '%s' '{\"streams\":[{\"avg_frame_rate\":\"30/1\"}],\"format\":{\"duration\":\"1\",\"tags\":"
       "{\"creation_time\":\"2024-01-01T00:00:00Z\\n" + forged + "\"}}}'\n"},
      {"a file name", "x\n" + forged + ".mp4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder tools;
    // ffmpeg is linked into tools in both cases, because the session looks for every tool under
    // VELOXA_RESOURCE_DIR.
    link_real_tool(tools.path(), "ffmpeg");
    if (c.ffprobe) write_executable(tools / "binaries" / "ffprobe", *c.ffprobe);
    else link_real_tool(tools.path(), "ffprobe");
    const fs::path in = work_ / c.name;
    add_clip(in / c.file_name);
    IpcSession ipc({"VELOXA_RESOURCE_DIR=" + tools.path().string()});
    ASSERT_TRUE(ipc.call("convert_videos", convert_args(conversion_params(in, 60))).ok);
    const std::string log = ipc.log_text();
    // The escaped text must come after the start of the command entry and before the line feed
    // that ends that entry. No raw line feed may precede the forged text anywhere, and the log
    // must not begin with it.
    const auto command = log.find("] [FFMPEG CMD] ");
    ASSERT_NE(command, std::string::npos) << log;
    EXPECT_NE(log.find("\\n" + forged, command), std::string::npos) << log;
    EXPECT_LT(log.find("\\n" + forged, command), log.find('\n', command)) << log;
    EXPECT_EQ(log.find("\n" + forged), std::string::npos) << log;
    EXPECT_FALSE(log.starts_with(forged)) << log;
  }
}

// The ffmpeg here answers the frame listing, then prints 25 error lines to stderr, with a blank
// line after the third, and exits 1.
TEST_F(BadInputIpcTest, a_failing_ffmpeg_is_logged_with_its_last_error_lines_and_ffprobe_may_be_missing) {
  ScratchFolder tools;
  // Lists any input like ffmpeg does, then fails every conversion after 25 error lines.
  write_executable(tools / "binaries" / "ffmpeg", "#!/bin/sh\n" + when_listing_frames(30) + R"(
i=1; while [ $i -le 25 ]; do echo "problem $i" >&2; [ $i = 3 ] && echo "   " >&2; i=$((i+1)); done
exit 1
)");
  const fs::path in = work_ / "in";
  add_clip(in / "a.mp4");
  IpcSession ipc({"VELOXA_RESOURCE_DIR=" + tools.path().string()});
  const Reply reply = ipc.call("convert_videos", convert_args(conversion_params(in, 60)));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  // The batch itself succeeds with zero conversions; the failure shows only in the log.
  EXPECT_EQ(reply.value, "Successfully converted 0 videos");
  const std::string log = ipc.log_text();
  // -itsscale:s 0.5 follows from the ratio of rates: a 30 fps source to a 60 fps target gives 30 /
  // 60 = 0.5.
  const auto at = log.find("] [ERROR] FfmpegFailed : ffmpeg failed with code Some(1) (cmd: " +
                           (tools / "binaries" / "ffmpeg").string() + " -y -itsscale:s 0.5 -protocol_whitelist file -format_whitelist mov,matroska,avi,mpegts,flv -i ");
  ASSERT_NE(at, std::string::npos) << log;
  // The entry stays one line: the tail's line feeds are written \n.
  std::string tail;
  // The expected tail is problems 6 to 25, the last 20 lines, joined by a written backslash n with
  // none after the last.
  for (int i = 6; i <= 25; ++i) tail += "problem " + std::to_string(i) + (i < 25 ? "\\n" : "");
  // The tail follows the command's closing parenthesis and a written backslash n. The entry then
  // ends at a real line feed right after problem 25.
  EXPECT_NE(log.find(")\\n" + tail + "\n", at), std::string::npos) << log;
  // A failed conversion leaves no output file under the final name.
  EXPECT_FALSE(fs::exists(in / "converted_videos_60fps" / "a_60fps.mp4"));
}

}  // namespace
}  // namespace veloxa::integration_tests
