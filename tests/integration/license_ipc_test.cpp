#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <sstream>
#include <thread>

#include "ipc_session.h"

namespace veloxa::integration_tests {
namespace {

using namespace test_support;

// A temporary folder for the copies and an xdg-open that records its argument and
// exits with the given code.
class LicenseFixture {
 public:
  explicit LicenseFixture(int opener_exit_code = 0) {
    fs::create_directories(temp());
    write_executable(root_ / "bin" / "xdg-open",
                     "#!/bin/sh\necho \"$1\" >> " + opened_log().string() + "\nexit " + std::to_string(opener_exit_code) + "\n");
  }

  [[nodiscard]] fs::path temp() const { return root_ / "tmp"; }
  [[nodiscard]] fs::path opened_log() const { return root_ / "opened.log"; }
  [[nodiscard]] std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::istringstream in(read_text(opened_log()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  [[nodiscard]] std::vector<fs::path> copies() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(temp())) files.push_back(entry.path());
    return files;
  }
  [[nodiscard]] std::vector<std::string> environment(const fs::path& resources = kBuildResources) const {
    return {"VELOXA_RESOURCE_DIR=" + resources.string(), "TMPDIR=" + temp().string(),
            "PATH=" + (root_ / "bin").string() + ":/usr/bin:/bin"};
  }
  [[nodiscard]] fs::path root() const { return root_.path(); }

 private:
  ScratchFolder root_;
};

JsonIn license_args(const std::string& type) { return {{"license", type}}; }

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

TEST(LicenseIpcTest, each_licence_is_copied_unchanged_under_a_time_stamped_name_and_opened) {
  LicenseFixture fixture;
  IpcSession ipc(fixture.environment());
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"FFmpegNotice", "FFMPEG_NOTICE.txt", "FFMPEG_NOTICE_"},
      {"FFmpegLicense", "FFMPEG_LICENSE.txt", "FFMPEG_LICENSE_"},
      {"VeloxaLicense", "LICENSE.txt", "LICENSE_"},
  };
  for (const auto& [type, source, stem] : cases) {
    SCOPED_TRACE(type);
    const auto before = now_ms();
    const auto reply = ipc.call("open_bundled_license", license_args(type));
    const auto after = now_ms();
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_TRUE(reply.value.is_null());
    const auto opened = fixture.opened();
    ASSERT_FALSE(opened.empty());
    const fs::path copy = opened.back();
    EXPECT_EQ(copy.parent_path(), fixture.temp());
    const auto name = copy.filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(stem + "[1-9][0-9]*\\.txt"))) << name;
    // The stamp is the call's time in whole milliseconds since 1970.
    const auto stamp = std::stoull(name.substr(stem.size()));
    EXPECT_GE(stamp, before) << name;
    EXPECT_LE(stamp, after) << name;
    const auto text = read_text(kBuildResources / "licenses" / source);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(read_text(copy), text);
  }
  EXPECT_EQ(fixture.copies().size(), 3u) << "only the copies, no leftovers";

  // A later request for the same text leaves a second copy beside the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(ipc.call("open_bundled_license", license_args("FFmpegNotice")).ok);
  EXPECT_EQ(fixture.copies().size(), 4u);
  const auto opened = fixture.opened();
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_NE(opened[3], opened[0]);
}

TEST(LicenseIpcTest, shipped_texts_are_the_gpl_versions_that_apply) {
  const auto program = read_text(kBuildResources / "licenses" / "LICENSE.txt");
  EXPECT_NE(program.find("GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007"),
            std::string::npos);
  const auto ffmpeg = read_text(kBuildResources / "licenses" / "FFMPEG_LICENSE.txt");
  EXPECT_NE(ffmpeg.find("GNU GENERAL PUBLIC LICENSE\n                       Version 2, June 1991"), std::string::npos);
  const auto notice = read_text(kBuildResources / "licenses" / "FFMPEG_NOTICE.txt");
  EXPECT_NE(notice.find("apt-get source ffmpeg"), std::string::npos);
}

TEST(LicenseIpcTest, missing_licence_file_is_code_28_with_its_path_and_nothing_is_copied) {
  LicenseFixture fixture;
  const auto resources = fixture.root() / "resources";
  write_text(resources / "licenses" / "FFMPEG_NOTICE.txt", "notice");
  IpcSession ipc(fixture.environment(resources));
  const auto reply = ipc.call("open_bundled_license", license_args("VeloxaLicense"));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, JsonIn({{"code", 28},
                                 {"details", "file not found: " + (resources / "licenses" / "LICENSE.txt").string()}}));
  EXPECT_TRUE(fixture.copies().empty());
  EXPECT_TRUE(fixture.opened().empty());
}

TEST(LicenseIpcTest, temporary_folder_that_cannot_be_written_is_code_4_and_nothing_is_opened) {
  LicenseFixture fixture;
  // A folder below a regular file cannot exist, whoever runs the test.
  write_text(fixture.root() / "plain-file", "x");
  auto env = fixture.environment();
  env.push_back("TMPDIR=" + (fixture.root() / "plain-file" / "tmp").string());
  IpcSession ipc(env);
  const auto reply = ipc.call("open_bundled_license", license_args("FFmpegLicense"));
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value["code"], 4);
  EXPECT_TRUE(reply.value["details"].is_string() && !reply.value["details"].get<std::string>().empty());
  EXPECT_TRUE(fixture.opened().empty());
}

TEST(LicenseIpcTest, opener_failure_is_code_4_and_the_copy_stays) {
  LicenseFixture fixture(3);
  IpcSession ipc(fixture.environment());
  const auto reply = ipc.call("open_bundled_license", license_args("FFmpegNotice"));
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value["code"], 4);
  EXPECT_NE(reply.value["details"].get<std::string>().find("xdg-open"), std::string::npos) << reply.value.dump();
  const auto copies = fixture.copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_text(copies[0]), read_text(kBuildResources / "licenses" / "FFMPEG_NOTICE.txt"));
}

// Without a desktop session xdg-open runs the viewer itself, in the foreground: the call
// answers once the launch counts as done, and the viewer lives on, writing to its error
// output as it likes, until it ends by itself.
TEST(LicenseIpcTest, a_viewer_that_the_launcher_runs_in_the_foreground_lives_on) {
  LicenseFixture fixture;
  const fs::path lived = fixture.root() / "viewer-lived";
  write_executable(fixture.root() / "bin" / "xdg-open",
                   "#!/bin/sh\nsleep 6\necho 'viewer still writing' >&2\necho yes > '" + lived.string() + "'\n");
  IpcSession ipc(fixture.environment());
  const auto reply = ipc.call("open_bundled_license", license_args("VeloxaLicense"));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_FALSE(fs::exists(lived));
  EXPECT_TRUE(wait_for_file(lived, 15s));
}

}  // namespace
}  // namespace veloxa::integration_tests
