#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "core/json.h"

namespace veloxa::shell {

// The envelope of the calls, answers and events that both hosts exchange, one JSON
// object each: a call {"id":N,"cmd":"name","args":{...}} comes in; an answer
// {"id":N,"ok":VALUE} or {"id":N,"err":VALUE} and an event {"event":"name","payload":VALUE}
// go out. The window's page sends no id: each of its messages has a reply of its own.

struct IpcCall {
  std::string command;
  JsonIn args;  // {} when the message has no "args"
};

// A message read as far as it goes: its id (null when it has none, and kept when the
// message is refused, so that the refusal can carry it) and the call, when the message
// is JSON text of an object with a string "cmd". Read by parse_outside_json, whose
// depth limit it keeps.
struct IpcMessage {
  Json id;
  std::optional<IpcCall> call;
};
IpcMessage read_ipc_message(std::string_view text);

// An answer without an id ({"ok":VALUE} or {"err":VALUE}), and one with the call's id.
Json ipc_answer(const commands::CommandReply& reply);
Json ipc_answer(const Json& id, const commands::CommandReply& reply);

Json ipc_event(std::string_view event, const Json& payload);

}  // namespace veloxa::shell
