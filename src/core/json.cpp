#include "core/json.h"

#include "core/app_error.h"
#include "core/number_text.h"
#include "core/result.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace veloxa {
namespace {

// A JSON float as a reader's failure shows it: always with a fractional part (75.0).
std::string floating_text(double value) {
  std::string text = double_text(value);
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

using Event = JsonIn::parse_event_t;

// Builds the value from the parser's events (nlohmann's SAX interface) and stops at the
// first container deeper than kMaxJsonDepth, or at the first value past the most that may
// come, so such input is refused without being built whole. A container is built apart
// and moved into its parent when it closes: the work per event stays the same however
// many values a container holds.
class LimitedBuilder {
 public:
  LimitedBuilder(const JsonIn::parser_callback_t& watch, std::optional<std::size_t> max_values)
      : watch_(watch), max_values_(max_values) {}

  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(JsonIn::number_integer_t v) { return value(v); }
  bool number_unsigned(JsonIn::number_unsigned_t v) { return value(v); }
  bool number_float(JsonIn::number_float_t v, const JsonIn::string_t&) { return value(v); }
  bool string(JsonIn::string_t& v) { return value(std::move(v)); }
  bool binary(JsonIn::binary_t& v) { return value(std::move(v)); }
  bool start_object(std::size_t) { return open(JsonIn::object(), Event::object_start); }
  bool start_array(std::size_t) { return open(JsonIn::array(), Event::array_start); }
  bool end_object() { return close(Event::object_end); }
  bool end_array() { return close(Event::array_end); }

  bool key(JsonIn::string_t& name) {
    open_.back().key = std::move(name);
    if (watch_) {
      JsonIn key_value = open_.back().key;
      watch_(depth(), Event::key, key_value);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const JsonIn::exception& e) {
    failure_ = e.what();
    return false;
  }

  Result<JsonIn, std::string> result(bool parsed) && {
    using Parsed = Result<JsonIn, std::string>;
    if (too_deep_) return Parsed::failure("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    if (too_many_) return Parsed::failure(too_many_json_values_message(*max_values_));
    if (!parsed) return Parsed::failure(failure_);
    return Parsed::success(std::move(root_));
  }

 private:
  struct OpenContainer {
    JsonIn value;
    std::string key;  // of the member being read, in an object
  };

  int depth() const { return static_cast<int>(open_.size()); }

  // Counts one more value; false once there are more than may come.
  bool count_value() {
    if (max_values_ && ++values_ > *max_values_) too_many_ = true;
    return !too_many_;
  }

  bool open(JsonIn container, Event event) {
    if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      too_deep_ = true;
      return false;
    }
    if (!count_value()) return false;
    if (watch_) {
      JsonIn none(JsonIn::value_t::discarded);
      watch_(depth(), event, none);
    }
    open_.push_back({std::move(container), {}});
    return true;
  }

  bool close(Event event) {
    JsonIn closed = std::move(open_.back().value);
    open_.pop_back();
    if (watch_) watch_(depth(), event, closed);
    return place(std::move(closed));
  }

  bool value(JsonIn v) {
    if (!count_value()) return false;
    if (watch_) watch_(depth(), Event::value, v);
    return place(std::move(v));
  }

  // Puts a finished value into the open container, or makes it the whole value.
  bool place(JsonIn v) {
    if (open_.empty()) {
      root_ = std::move(v);
    } else if (OpenContainer& parent = open_.back(); parent.value.is_array()) {
      parent.value.push_back(std::move(v));
    } else {
      // A repeated key keeps its last value.
      parent.value[parent.key] = std::move(v);
    }
    return true;
  }

  const JsonIn::parser_callback_t& watch_;
  const std::optional<std::size_t> max_values_;
  std::size_t values_ = 0;
  std::vector<OpenContainer> open_;
  JsonIn root_;
  bool too_deep_ = false;
  bool too_many_ = false;
  std::string failure_;
};

// Walks JSON text by its lexical rules alone (strings, brackets, separators), without
// checking or building what it passes over, and looks at each character once.
class JsonSkimmer {
 public:
  explicit JsonSkimmer(std::string_view text) : text_(text) {
    // The reader allows a byte order mark before the value.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  void skip_white_space() {
    while (pos_ < text_.size() && is_white_space(text_[pos_])) ++pos_;
  }

  // Consumes `c` when it comes next.
  bool take(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // A string with its quotes; none when no string comes next or the text ends inside it.
  std::optional<std::string_view> skip_string() {
    const std::size_t start = pos_;
    if (!take('"')) return std::nullopt;
    for (;;) {
      pos_ = text_.find_first_of("\"\\", pos_);
      if (pos_ == std::string_view::npos) return ended();
      if (text_[pos_] == '"') return text_.substr(start, ++pos_ - start);
      pos_ += 2;  // an escape and the character it escapes
    }
  }

  // One value: a string, an array or object up to its closing bracket, or the characters
  // of a number or literal. None when the text ends first.
  std::optional<std::string_view> skip_value() {
    if (pos_ >= text_.size()) return std::nullopt;
    const char first = text_[pos_];
    if (first == '"') return skip_string();
    const std::size_t start = pos_;
    if (first == '[' || first == '{') {
      std::size_t depth = 0;
      for (;;) {
        pos_ = text_.find_first_of("\"[]{}", pos_);
        if (pos_ == std::string_view::npos) return ended();
        const char c = text_[pos_];
        if (c == '"') {
          if (!skip_string()) return std::nullopt;
          continue;
        }
        ++pos_;
        if (c == '[' || c == '{') ++depth;
        else if (--depth == 0) return text_.substr(start, pos_ - start);
      }
    }
    while (pos_ < text_.size() && !ends_scalar(text_[pos_])) ++pos_;
    if (pos_ == start) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }

 private:
  static bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool ends_scalar(char c) { return is_white_space(c) || c == ',' || c == ':' || c == ']' || c == '}'; }

  std::nullopt_t ended() {
    pos_ = text_.size();
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Whether a member name, with its quotes, spells `key` (escapes read as the reader does).
bool names_key(std::string_view quoted, std::string_view key) {
  const std::string_view inner = quoted.substr(1, quoted.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return inner == key;
  const auto name = parse_outside_json(quoted);
  return name && name.value().is_string() && name.value().get_ref<const std::string&>() == key;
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

Result<JsonIn, std::string> parse_outside_json(std::string_view text, const JsonIn::parser_callback_t& watch,
                                               std::optional<std::size_t> max_values) {
  LimitedBuilder builder(watch, max_values);
  const bool parsed = JsonIn::sax_parse(text.begin(), text.end(), &builder);
  return std::move(builder).result(parsed);
}

std::string too_many_json_values_message(std::size_t max_values) {
  return "JSON holds more than " + std::to_string(max_values) + " values";
}

std::optional<std::string_view> top_level_member_text(std::string_view text, std::string_view key) {
  JsonSkimmer skimmer(text);
  skimmer.skip_white_space();
  if (!skimmer.take('{')) return std::nullopt;
  std::optional<std::string_view> found;
  for (;;) {
    skimmer.skip_white_space();
    const auto name = skimmer.skip_string();
    skimmer.skip_white_space();
    if (!name || !skimmer.take(':')) break;
    skimmer.skip_white_space();
    const auto value = skimmer.skip_value();
    if (!value) break;
    if (names_key(*name, key)) found = value;
    skimmer.skip_white_space();
    if (!skimmer.take(',')) break;
  }
  return found;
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
