#pragma once

#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "core/json.h"

namespace veloxa::shell {

// One call of a plugin command: the command's short name (after the "|"), its arguments
// and the channel through which it is answered exactly once.
struct PluginCall {
  std::string full_name;  // "plugin:store|get"
  std::string command;    // "get"
  JsonIn args = JsonIn::object();
  commands::ReplyFn reply;

  void resolve(Json value) const { reply({.ok = true, .value = std::move(value)}); }
  void reject(std::string text) const { reply({.ok = false, .value = Json(std::move(text))}); }
};

// A group of plugin commands reached from the page as "plugin:NAME|COMMAND".
class Plugin {
 public:
  virtual ~Plugin() = default;
  [[nodiscard]] virtual std::string_view name() const = 0;
  // Answers the call and returns true, or returns false (leaving the call unanswered)
  // when the plugin has no command of that name.
  virtual bool handle(PluginCall& call) = 0;
};

// A value read from the page as a value to write back (the two JSON types differ only in
// the order they keep object keys in).
inline Json to_reply_json(const JsonIn& value) { return Json(value); }

// The text member `key` of the arguments, or nullptr when it is absent or not text.
inline const std::string* text_argument(const JsonIn& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// The standard rejection for a missing or mistyped argument.
inline std::string bad_argument_text(const PluginCall& call, std::string_view key, std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + call.full_name + "`: expected " +
         std::string(expected);
}

}  // namespace veloxa::shell
