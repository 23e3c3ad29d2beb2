#include "core/json.h"

#include "core/app_error.h"
#include "core/number_text.h"
#include "core/result.h"

#include <charconv>
#include <cmath>

namespace veloxa {
namespace {

// A JSON float as a reader's failure shows it: always with a fractional part (75.0).
std::string floating_text(double value) {
  std::string text = double_text(value);
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

Json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The double nearest the float's shortest decimal dumps as that same decimal. Read
  // back with from_chars: strtod follows LC_NUMERIC, which the window's toolkit sets
  // from the user's locale (a decimal comma would cut 45.5 to 45).
  char buf[64];
  const auto written = std::to_chars(buf, buf + sizeof buf, value);
  double nearest = 0.0;
  (void)std::from_chars(buf, written.ptr, nearest);
  return nearest;
}

Result<JsonIn, std::string> parse_outside_json(std::string_view text, const JsonIn::parser_callback_t& watch) {
  using Parsed = Result<JsonIn, std::string>;
  // The parser itself keeps no stack of its own; refusing every container below the
  // limit (the callback's depth counts the containers around it) keeps the value it
  // builds shallow, and the rest of the text is still read to its end.
  bool too_deep = false;
  const JsonIn::parser_callback_t limit = [&](int depth, JsonIn::parse_event_t event, JsonIn& parsed) {
    const bool opens = event == JsonIn::parse_event_t::object_start || event == JsonIn::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonDepth) too_deep = true;
    if (too_deep) return false;
    return !watch || watch(depth, event, parsed);
  };
  JsonIn value;
  try {
    value = JsonIn::parse(text.begin(), text.end(), limit);
  } catch (const JsonIn::exception& e) {
    return Parsed::failure(e.what());
  }
  if (too_deep) return Parsed::failure("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  return Parsed::success(std::move(value));
}

std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::string describe_json_value(const JsonIn& value) {
  switch (value.type()) {
    case JsonIn::value_t::null: return "null";
    case JsonIn::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case JsonIn::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case JsonIn::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case JsonIn::value_t::number_float: return "floating point `" + floating_text(value.get<double>()) + "`";
    case JsonIn::value_t::string: return "string " + debug_quote(value.get_ref<const std::string&>());
    case JsonIn::value_t::array: return "sequence";
    case JsonIn::value_t::object: return "map";
    default: return "bytes";
  }
}

}  // namespace veloxa
