/*
 * A fixture writes a source file dated an hour before kTag with a quarter-second fraction, then
 * creates an output in the same scratch folder through platform::OpenFolder. apply_output_times
 * dates that output from a creation text, or, with no text, from the source's last-write time.
 * set_creation_time is checked to report its error without changing the other times.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "engine/batch_conversion.h"
#include "platform/file_system.h"
#include "scratch_folder.h"

namespace veloxa::engine {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;

constexpr std::int64_t kTag = 1622541600;  // 2021-06-01T10:00:00Z
constexpr std::int64_t kEarlier = 1000000000;

class OutputDatingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(source_) << "source";
    // The hour offset and the 250 ms fraction make the fallback case distinguishable from both
    // kTag and kEarlier.
    const timespec source_times[2] = {{kTag - 3600, 250'000'000}, {kTag - 3600, 250'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source_.c_str(), source_times, 0), 0);
    ASSERT_TRUE(output_file_.set_access_and_write_times({kEarlier, 0}));
  }
  static struct stat times_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st;
  }

  const ScratchFolder root_;
  const fs::path source_ = root_ / "clip.mp4";
  const fs::path output_ = root_ / "clip_60fps.mp4";
  // Declared after root_ so that it is created once the scratch folder exists; the member order
  // matters here.
  const platform::CreatedFile output_file_ = platform::OpenFolder::create(root_.path(), platform::FolderLink::Refuse)
                                                 .value()
                                                 .create_file_replacing(output_.filename())
                                                 .value();
};

TEST_F(OutputDatingTest, output_takes_the_creation_text_else_the_source_date_and_keeps_its_times_when_unparsable) {
  // "+02:00" is subtracted: 10:00 at that offset is kTag − 7200. A space separator and a lowercase
  // z are accepted, and ".5" becomes 500000000 ns.
  const struct {
    std::optional<std::string> creation_text;
    std::int64_t seconds;
    long nanoseconds;
  } cases[] = {
      {"2021-06-01T10:00:00.000000Z", kTag, 0},
      {"2021-06-01T10:00:00+02:00", kTag - 7200, 0},
      {"2021-06-01 10:00:00.5z", kTag, 500'000'000},
      {"June 2021", kEarlier, 0},  // not RFC 3339: nothing is set, no fallback to the source
      {"", kEarlier, 0},
      {std::nullopt, kTag - 3600, 250'000'000},  // the source's last-write time
  };
  for (const auto& c : cases) {
    // Times are reset each round, so a case that sets nothing reads kEarlier and not the previous
    // case's result.
    ASSERT_TRUE(output_file_.set_access_and_write_times({kEarlier, 0}));
    apply_output_times(output_file_, output_, source_, c.creation_text);
    const struct stat st = times_of(output_);
    EXPECT_EQ(st.st_mtim.tv_sec, c.seconds) << c.creation_text.value_or("(none)");
    EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds) << c.creation_text.value_or("(none)");
    EXPECT_EQ(st.st_atim.tv_sec, c.seconds) << c.creation_text.value_or("(none)");
  }
}

TEST_F(OutputDatingTest, creation_time_cannot_be_set_here_and_says_why_without_touching_other_times) {
  // A missing file fails at stat with ENOENT. An existing one fails at setting its birth time with
  // EOPNOTSUPP.
  EXPECT_EQ(platform::set_creation_time(root_ / "none.mp4", {kTag, 0}).error(),
            (SystemError{.operation = "stat", .path = root_ / "none.mp4", .error_number = ENOENT}));
  EXPECT_EQ(platform::set_creation_time(output_, {kTag, 0}).error(),
            (SystemError{.operation = "set birth time", .path = output_, .error_number = EOPNOTSUPP}));
  // The failed call left the write time at kEarlier.
  EXPECT_EQ(times_of(output_).st_mtim.tv_sec, kEarlier);
}

}  // namespace
}  // namespace veloxa::engine
