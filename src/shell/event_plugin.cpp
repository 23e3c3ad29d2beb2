#include "shell/event_plugin.h"

#include <limits>

namespace veloxa::shell {
namespace {

// Event names are what the page and the back end agree on; keep them to the characters
// a name uses, so nothing odd reaches the registry.
bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

const std::string* event_argument(PluginCall& call) {
  const auto* event = text_argument(call.args, "event");
  if (event == nullptr) {
    call.reject(bad_argument_text(call, "event", "an event name"));
    return nullptr;
  }
  if (!valid_event_name(*event)) {
    call.reject("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return nullptr;
  }
  return event;
}

}  // namespace

bool EventPlugin::handle(PluginCall& call) {
  if (call.command == "listen") {
    const auto* event = event_argument(call);
    if (event == nullptr) return true;
    call.resolve(Json(registry_.listen(*event)));
    return true;
  }
  if (call.command == "unlisten") {
    const auto* event = event_argument(call);
    if (event == nullptr) return true;
    const auto it = call.args.find("eventId");
    if (it == call.args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0 ||
        it->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      call.reject(bad_argument_text(call, "eventId", "a listener id"));
      return true;
    }
    // Removing a listener that is already gone is not an error for the page.
    registry_.unlisten(*event, static_cast<std::uint32_t>(it->get<std::int64_t>()));
    call.resolve(nullptr);
    return true;
  }
  if (call.command == "emit" || call.command == "emit_to") {
    const auto* event = event_argument(call);
    if (event == nullptr) return true;
    const auto payload = call.args.find("payload");
    sink_.emit(*event, payload == call.args.end() ? Json(nullptr) : to_reply_json(*payload));
    call.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace veloxa::shell
