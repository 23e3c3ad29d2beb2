// JSON from outside the program is read with a nesting limit: deep input is refused
// with a message instead of exhausting the stack, real input is read unchanged.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "core/result.h"
#include "engine/media_probe.h"

namespace veloxa {
namespace {

std::string nested(int depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

std::string deep_arrays(int depth) { return nested(depth, "[", "", "]"); }

TEST(OutsideJsonTest, nesting_up_to_the_limit_is_read_and_deeper_nesting_is_refused) {
  const std::string refusal = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"arrays at the limit", deep_arrays(kMaxJsonDepth), true},
      {"arrays one level deeper", deep_arrays(kMaxJsonDepth + 1), false},
      {"objects at the limit", nested(kMaxJsonDepth, R"({"a":)", "1", "}"), true},
      {"objects one level deeper", nested(kMaxJsonDepth + 1, R"({"a":)", "1", "}"), false},
      {"arrays and objects mixed", nested(kMaxJsonDepth / 2 + 1, R"([{"k":)", "0", "}]"), false},
      {"a deep value after shallow ones", R"({"a":[1,2],"b":)" + deep_arrays(kMaxJsonDepth) + "}", false},
      {"100,000 levels", deep_arrays(100'000), false},
      {"brackets inside strings", "[\"" + std::string(100'000, '[') + "\"]", true},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_outside_json(c.text);
    ASSERT_EQ(parsed.ok(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(parsed.error(), refusal) << c.name;
    }
  }
  EXPECT_EQ(parse_outside_json(R"({"id":7,"args":{"a":[1,"x",null]}})").value(),
            JsonIn({{"id", 7}, {"args", {{"a", {1, "x", nullptr}}}}}));
}

TEST(OutsideJsonTest, text_that_is_not_one_value_fails_with_the_readers_message) {
  for (const char* text : {"", "{\"a\":", "[1] 2", "nul"}) {
    const auto parsed = parse_outside_json(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_TRUE(parsed.error().starts_with("[json.exception.parse_error.")) << parsed.error();
  }
}

TEST(OutsideJsonTest, deep_ffprobe_output_is_a_parse_failure_of_the_probe) {
  const std::string output = R"({"streams":)" + deep_arrays(50'000) + R"(,"format":{"duration":"1"}})";
  const auto probed = engine::read_ffprobe_output(output);
  ASSERT_FALSE(probed.ok());
  EXPECT_EQ(probed.error(), "ffprobe parse failed: JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

}  // namespace
}  // namespace veloxa
