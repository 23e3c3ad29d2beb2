// Reading a child's output line by line: line ends split across reads, and long lines cut
// to their start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace veloxa::platform {
namespace {

// Every line that read_line gives for the bytes, read from a real pipe. The bytes fit in
// the pipe, so they are all written before the first read and each read returns as much
// as the reader asks for: its reads fall at fixed offsets.
std::vector<std::string> lines_of(const std::string& bytes, std::size_t max_line_bytes) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(ends[1]);
  PipeReader reader(ends[0]);
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.read_line(max_line_bytes);
    if (!line || !line.value()) break;
    lines.push_back(*line.value());
  }
  return lines;
}

TEST(PipeReader, lines_end_at_lf_crlf_or_a_lone_cr_wherever_the_reads_fall) {
  // The reader reads 8192 bytes at a time.
  const std::string first_read(8191, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"every kind of line end", "one\ntwo\r\nthree\rfour", {"one", "two", "three", "four"}},
      {"empty lines stay", "\n\r\n\rx\n", {"", "", "", "x"}},
      {"crlf split between two reads is one line end", first_read + "\r\nb\n", {first_read, "b"}},
      {"cr that ends a read before other text", first_read + "\rb", {first_read, "b"}},
      {"a line over several reads", std::string(20000, 'c') + "\nd", {std::string(20000, 'c'), "d"}},
      {"nothing at all", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.bytes, 1 << 20), c.lines) << c.name;
}

TEST(PipeReader, a_long_line_keeps_its_start_and_the_next_line_follows_whole) {
  const std::size_t cap = 100;
  const std::string start(cap, 's');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"exactly the cap", start + "\nnext\n", {start, "next"}},
      {"one byte over", start + "x\nnext\n", {start, "next"}},
      {"far over, across reads", start + std::string(30000, 'x') + "\r\nnext", {start, "next"}},
      {"over at the end of the stream", "short\n" + start + std::string(500, 'x'), {"short", start}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.bytes, cap), c.lines) << c.name;
}

}  // namespace
}  // namespace veloxa::platform
