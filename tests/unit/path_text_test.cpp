/*
 * path_to_text and text_to_path must round-trip any name byte for byte, even invalid or cut-off
 * UTF-8, and the text must survive a JSON dump and parse unchanged; valid UTF-8 stays as it is.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/path_text.h"

namespace veloxa {
namespace {

TEST(PathTextTest, invalid_utf8_bytes_round_trip_through_text) {
  const std::string names[] = {"plain.mp4", "caf\xC3\xA9 \"q\".mp4", "bad\xFF\xFE.mp4", "half\xC3.mp4",
                               "\xEF\x9E\x80literal-escape-char.mp4"};
  for (const auto& name : names) {
    const std::string text = path_to_text(name);
    EXPECT_EQ(text_to_path(text).native(), name);
    EXPECT_NO_THROW((void)dump_json(Json(text)));
    EXPECT_EQ(Json::parse(Json(text).dump()).get<std::string>(), text);
  }
  EXPECT_EQ(path_to_text("caf\xC3\xA9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace veloxa
