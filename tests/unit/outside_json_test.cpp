// JSON from outside the program is read with a nesting limit: deep input is refused
// with a message instead of exhausting the stack, real input is read unchanged.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
      // Reading stops at the first level too deep, before what is wrong further on.
      {"too deep, then not JSON", std::string(kMaxJsonDepth + 1, '[') + "not JSON", false},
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

TEST(OutsideJsonTest, values_read_the_same_as_the_librarys_own_parser_reads_them) {
  std::string many_objects = "[";
  for (int i = 0; i < 10'000; ++i) many_objects += i == 0 ? "{}" : ",{}";
  many_objects += "]";
  for (const std::string& text : std::vector<std::string>{
           R"(null)", R"(true)", R"(-12)", R"(18446744073709551615)", R"(2.5e-3)", R"("t\u00e9xt \ud83d\ude00")",
           R"([])", R"({})", R"([1,[2,[3,{}]],{"a":[]}])", R"({"b":1,"a":{"c":[null,false]},"d":"x"})",
           R"({"k":1,"k":{"last":true}})", R"( { "spaced" : [ 1 , 2 ] } )", "\xEF\xBB\xBF{\"bom\":1}", many_objects}) {
    const auto parsed = parse_outside_json(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), JsonIn::parse(text)) << text;
  }
}

TEST(OutsideJsonTest, a_top_level_member_is_found_without_reading_the_rest_of_the_text) {
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string_view> member;
  } cases[] = {
      {"a plain member", R"({"id":7,"cmd":"x"})", "7"},
      {"members after a deep value", R"({"args":)" + deep_arrays(100'000) + R"(,"id":"a b"})", R"("a b")"},
      {"a deep value cut short after it", R"({"id":{"x":[1]},"args":)" + std::string(100'000, '['), R"({"x":[1]})"},
      {"a number out of range after it", R"({"id":3,"args":1e400})", "3"},
      {"text that is not UTF-8 after it", "{\"id\":4,\"args\":\"\xff\xfe\"}", "4"},
      {"a lone surrogate after it", R"({"id":5,"args":"\ud800"})", "5"},
      {"a line cut short after it", R"({"id":6,"cmd":"get_vid)", "6"},
      {"an unreadable value of its own", R"({"id":1e400})", "1e400"},
      {"brackets and quotes inside strings", R"({"a":"]}\"{[","b":["}"],"id":8})", "8"},
      {"a name written with escapes", R"({"\u0069d":9})", "9"},
      {"the last of two", R"({"id":1,"x":2,"id":10})", "10"},
      {"white space and a byte order mark", "\xEF\xBB\xBF \t{ \"id\" :\r\n 11 }", "11"},
      {"only inside a nested object", R"({"args":{"id":12}})", std::nullopt},
      {"a member named otherwise", R"({"ids":13,"i":14})", std::nullopt},
      {"a top-level array", R"([{"id":15}])", std::nullopt},
      {"a broken member before it", R"({"a" 1,"id":16})", std::nullopt},
      {"no value", R"({"id":)", std::nullopt},
      {"not JSON", "id 17", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(top_level_member_text(c.text, "id"), c.member) << c.name;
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
