// JSON from outside the program is read with a nesting limit, and messages with a limit
// on their values: such input is refused with a message instead of exhausting the stack
// or the memory, real input is read unchanged.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "engine/media_probe.h"
#include "shell/ipc_envelope.h"

namespace veloxa {
namespace {

// Writes depth copies of open, then inner, then depth copies of close; for example, nested(2, "[",
// "", "]") gives "[[]]".
std::string nested(int depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Gives depth nested empty arrays, so deep_arrays(kMaxJsonDepth) sits exactly at the limit.
std::string deep_arrays(int depth) { return nested(depth, "[", "", "]"); }

TEST(OutsideJsonTest, nesting_up_to_the_limit_is_read_and_deeper_nesting_is_refused) {
  // Every refusal must carry this exact text, whatever the input went on to hold.
  const std::string refusal = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  // Arrays and objects both count as levels. The mixed case opens two per repetition, so
  // kMaxJsonDepth / 2 + 1 repetitions pass the limit whether it is odd or even. Brackets inside a
  // string count for nothing.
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
  // Whether the text is accepted must match the case, and each refused case must give the depth
  // message, even the case whose later text is not JSON at all.
  for (const auto& c : cases) {
    const auto parsed = parse_outside_json(c.text);
    ASSERT_EQ(parsed.ok(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(parsed.error(), refusal) << c.name;
    }
  }
  // A normal nested message reads back equal to the same structure built directly as JsonIn.
  EXPECT_EQ(parse_outside_json(R"({"id":7,"args":{"a":[1,"x",null]}})").value(),
            JsonIn({{"id", 7}, {"args", {{"a", {1, "x", nullptr}}}}}));
}

TEST(OutsideJsonTest, text_holds_at_most_the_values_allowed_each_scalar_array_and_object_counting_one) {
  // Scalars, arrays and objects each count one value and member names count none. Nine empty
  // objects in an object make ten and pass, while ten strings in an object make eleven and fail. A
  // string counts once whatever its length.
  constexpr std::size_t kMost = 10;
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"an array and nine numbers", "[1,2,3,4,5,6,7,8,9]", true},
      {"an array and ten numbers", "[1,2,3,4,5,6,7,8,9,10]", false},
      {"an array and ten empty arrays", "[[],[],[],[],[],[],[],[],[],[]]", false},
      {"an object and nine empty objects", R"({"a":{},"b":{},"c":{},"d":{},"e":{},"f":{},"g":{},"h":{},"i":{}})", true},
      {"an object and ten empty strings", R"({"a":"","b":"","c":"","d":"","e":"","f":"","g":"","h":"","i":"","j":""})",
       false},
      {"ten nested arrays", deep_arrays(10), true},
      {"eleven nested arrays", deep_arrays(11), false},
      {"one long string", "\"" + std::string(100'000, 'x') + "\"", true},
  };
  for (const auto& c : cases) {
    // The third argument sets the most number of values; the two-argument calls below read with no
    // such limit.
    const auto parsed = parse_outside_json(c.text, nullptr, kMost);
    ASSERT_EQ(parsed.ok(), c.accepted) << c.name;
    if (!c.accepted) {
      // The message names the most as a number.
      EXPECT_EQ(parsed.error(), "JSON holds more than 10 values") << c.name;
      // Without a most, the same text is read.
      EXPECT_TRUE(parse_outside_json(c.text).ok()) << c.name;
    }
  }
}

// Both hosts read their messages with shell::read_ipc_message: a message with more
// values than the most is refused as such, and its id is kept for the refusal.
TEST(OutsideJsonTest, a_message_with_more_values_than_the_most_is_refused_with_its_id) {
  // The first 0 makes five values and each ",0" for i from 5 up to values - 1 adds one, so the
  // text holds exactly `values` values; for example, 7 gives "[0,0,0]".
  const auto request_with_values = [](std::size_t values) {
    // The object, its id, its command and the arguments' array are four values.
    std::string text = R"({"id":7,"cmd":"cancel_conversion","args":[0)";
    for (std::size_t i = 5; i < values; ++i) text += ",0";
    return text + "]}";
  };
  const auto at_most = shell::read_ipc_message(request_with_values(shell::kMaxMessageValues));
  ASSERT_TRUE(at_most.call.has_value());
  // The arguments hold every value except the four of the envelope.
  EXPECT_EQ(at_most.call->args.size(), shell::kMaxMessageValues - 4);
  EXPECT_FALSE(at_most.too_many_values);

  // One value more loses the call but still recovers id 7, and too_many_values sets this refusal
  // apart from other failures.
  const auto one_more = shell::read_ipc_message(request_with_values(shell::kMaxMessageValues + 1));
  EXPECT_FALSE(one_more.call.has_value());
  EXPECT_TRUE(one_more.too_many_values);
  EXPECT_EQ(one_more.id, 7);

  // The top object adds one level to kMaxJsonDepth nested arrays, so this fails on depth:
  // too_many_values stays false and id 8 is still found.
  const auto too_deep = shell::read_ipc_message(R"({"id":8,"cmd":"x","args":)" + deep_arrays(kMaxJsonDepth) + "}");
  EXPECT_FALSE(too_deep.call.has_value());
  EXPECT_FALSE(too_deep.too_many_values);
  EXPECT_EQ(too_deep.id, 8);
}

TEST(OutsideJsonTest, values_read_the_same_as_the_librarys_own_parser_reads_them) {
  // Ten thousand empty objects in one flat array check that a wide input, not just a deep one,
  // reads the same.
  std::string many_objects = "[";
  for (int i = 0; i < 10'000; ++i) many_objects += i == 0 ? "{}" : ",{}";
  many_objects += "]";
  // The inputs cover the largest unsigned 64-bit number, escaped surrogate pairs, a duplicate key,
  // spacing and a leading byte order mark; each must equal what JsonIn::parse gives.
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
  // top_level_member_text gives the raw text of a member's value at the top level and stops there.
  // It still works when the rest is too deep, cut short, out of range or not UTF-8. It compares
  // names after escapes, takes the last of two equal names, and gives none after a broken member
  // or for a nested member.
  for (const auto& c : cases) EXPECT_EQ(top_level_member_text(c.text, "id"), c.member) << c.name;
}

TEST(OutsideJsonTest, text_that_is_not_one_value_fails_with_the_readers_message) {
  // Empty text, a cut-off object, a second value after the first and a misspelled literal each
  // fail with the library's parse_error text, not the depth message.
  for (const char* text : {"", "{\"a\":", "[1] 2", "nul"}) {
    const auto parsed = parse_outside_json(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_TRUE(parsed.error().starts_with("[json.exception.parse_error.")) << parsed.error();
  }
}

TEST(OutsideJsonTest, deep_ffprobe_output_is_a_parse_failure_of_the_probe) {
  // The streams value is 50,000 levels deep; the probe puts "ffprobe parse failed: " before the
  // depth refusal.
  const std::string output = R"({"streams":)" + deep_arrays(50'000) + R"(,"format":{"duration":"1"}})";
  const auto probed = engine::read_ffprobe_output(output);
  ASSERT_FALSE(probed.ok());
  EXPECT_EQ(probed.error(), "ffprobe parse failed: JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

}  // namespace
}  // namespace veloxa
