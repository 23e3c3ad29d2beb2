#pragma once

#include <nlohmann/json.hpp>

namespace veloxa {

// Values written to the page keep their keys in insertion order (records are written
// in field order); values read from the page use nlohmann::json, whose object keys
// are ordered by byte value, which the argument decoding relies on.
using Json = nlohmann::ordered_json;
using JsonIn = nlohmann::json;

// A 32-bit float as the shortest decimal that reads back as the same float; whole
// values keep one fractional digit when dumped (30.0). Non-finite values become null.
Json float_json(float value);

// How a reader's failure names the value that came: "null", "boolean `true`",
// "integer `5`", "floating point `75.0`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const JsonIn& value);

// Compact JSON text; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dump_json(const Json& value);

}  // namespace veloxa
