#include <gtest/gtest.h>

#include <limits>

#include "engine/chapter_metadata.h"

namespace veloxa::engine {
namespace {

using namespace std::string_literals;

// Times move as the video's do: from the source's start, times the speed factor, never
// before the output's start.
TEST(ChapterMetadataTest, chapter_times_are_measured_from_the_start_and_scaled) {
  const std::vector<Chapter> chapters = {{.start = 1.0, .end = 11.0, .tags = {{"title", "One"}}},
                                         {.start = 11.0, .end = 21.000001}};
  EXPECT_EQ(scaled_chapter_metadata(chapters, 1.0, 1.2),
            ";FFMETADATA1\n"
            "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=0\nEND=12000000\ntitle=One\n"
            "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=12000000\nEND=24000001\n");
  EXPECT_EQ(scaled_chapter_metadata({{.start = 0.0, .end = 2.0}}, 1.0, 0.5),
            ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000000\nSTART=0\nEND=500000\n");
  EXPECT_EQ(scaled_chapter_metadata({}, 0.0, 2.0), ";FFMETADATA1\n");
}

// Matroska counts chapter times in nanoseconds: a time beyond some 292 years cannot be
// written, and ffmpeg refused the file. Times stay within some 31 years; a mark that
// starts later is left out.
TEST(ChapterMetadataTest, absurd_chapter_times_are_kept_within_what_containers_hold) {
  const std::vector<Chapter> chapters = {{.start = 0.0, .end = 8e9},
                                         {.start = 8e9, .end = 9e9},
                                         {.start = 1.0, .end = std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(scaled_chapter_metadata(chapters, 0.0, 1.2),
            ";FFMETADATA1\n"
            "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=0\nEND=1000000000000000\n"
            "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=1200000\nEND=1000000000000000\n");
}

// A title is the source's text: whatever it holds stays inside its own value and adds no
// chapter, section or key of its own.
TEST(ChapterMetadataTest, tag_texts_cannot_add_lines_or_sections) {
  const std::vector<Chapter> chapters = {
      {.start = 0.0,
       .end = 1.0,
       .tags = {{"title", "a\n[CHAPTER]\rSTART=5;#x\\y"}, {"[STREAM]", "v"}, {"", "no key"}, {"k", std::string("a\0b", 3)}}}};
  EXPECT_EQ(scaled_chapter_metadata(chapters, 0.0, 1.0),
            ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000000\nSTART=0\nEND=1000000\n"
            "title=a\\\n\\[CHAPTER]\\\rSTART\\=5\\;\\#x\\\\y\n"
            "\\[STREAM]=v\n");
  // ffmpeg's reader takes a line end after any backslash as part of the line, so a
  // value that ends in one ends its line with a NUL first.
  EXPECT_EQ(scaled_chapter_metadata({{.start = 0.0, .end = 1.0, .tags = {{"title", "one\\"}}}}, 0.0, 1.0),
            ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000000\nSTART=0\nEND=1000000\ntitle=one\\\\\0\n"s);
}

}  // namespace
}  // namespace veloxa::engine
