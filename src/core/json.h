#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace veloxa {

// Values written to the page keep their keys in insertion order (records are written
// in field order); values read from the page use nlohmann::json, whose object keys
// are ordered by byte value, which the argument decoding relies on.
using Json = nlohmann::ordered_json;
using JsonIn = nlohmann::json;

template <class T, class E>
class Result;  // core/result.h

// The deepest nesting of arrays and objects accepted in JSON that comes from outside the
// program. Values are copied and written recursively, so unbounded nesting could exhaust
// the stack; no real message comes near this.
inline constexpr int kMaxJsonDepth = 256;

// The one reader of JSON that comes from outside the program: page messages, request
// lines, store files and tool output. Text that is not one JSON value, or that nests
// deeper than kMaxJsonDepth, fails with the reader's message; reading stops at the first
// level too deep, and the time it takes grows with the length of the text alone.
// `watch`, when given, sees the parse events (depth, event and value, in the form of
// nlohmann's parser callback) of the accepted levels; it only watches, and what it
// returns is ignored. `max_values`, when given, is the most values (each scalar, array
// and object counts one) that the text may hold: reading stops at the first value past
// it, so the memory that the values take is bounded whatever the text's shape (a short
// text of empty arrays takes some forty times its length once built).
Result<JsonIn, std::string> parse_outside_json(std::string_view text, const JsonIn::parser_callback_t& watch = nullptr,
                                               std::optional<std::size_t> max_values = std::nullopt);

// The reader's failure for text that holds more than `max_values` values.
std::string too_many_json_values_message(std::size_t max_values);

// The text of the value of the member named `key` of a top-level object, found without
// reading the rest: for a message refused as a whole (nested too deep, a number out of
// range, text that is not UTF-8, a line cut short) whose members up to that one are well
// formed. When the key repeats, the last one found, as the reader keeps it. None when
// the text is no object or holds no such member where it can be found.
std::optional<std::string_view> top_level_member_text(std::string_view text, std::string_view key);

// A 32-bit float as the shortest decimal that reads back as the same float; whole
// values keep one fractional digit when dumped (30.0). Non-finite values become null.
Json float_json(float value);

// How a reader's failure names the value that came: "null", "boolean `true`",
// "integer `5`", "floating point `75.0`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const JsonIn& value);

// Compact JSON text; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dump_json(const Json& value);

}  // namespace veloxa
