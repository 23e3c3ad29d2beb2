#pragma once

#include <cstddef>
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

// The longest request line that veloxa-ipc reads. The longest real request, a conversion
// of 10,000 files whose paths are each as long as a path can be (4,096 bytes), is about
// 41 MB of JSON; a longer line is refused, and what it holds past this is read and
// dropped, never kept.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{64} << 20;

// The most JSON values (each scalar, array and object counts one) that one message may
// hold. The largest real request, a conversion of 10,000 files, holds about 10,000; a
// line within the length limit could hold some 30 million, which built as values would
// take gigabytes. Past this, reading stops and the message is refused.
inline constexpr std::size_t kMaxMessageValues = 1'000'000;

struct IpcCall {
  std::string command;
  JsonIn args;  // {} when the message has no "args"
};

// A message read as far as it goes: its id (null when it has none, and kept when the
// message is refused, so that the refusal can carry it) and the call, when the message
// is JSON text of an object with a string "cmd". Read by parse_outside_json, whose
// depth limit it keeps, with at most kMaxMessageValues values.
struct IpcMessage {
  Json id;
  std::optional<IpcCall> call;
  bool too_many_values = false;  // refused for holding more than kMaxMessageValues values
};
IpcMessage read_ipc_message(std::string_view text);

// The answer's text for a message refused for holding too many values.
std::string too_many_values_refusal();

// The top-level id of a message that cannot be read whole (see top_level_member_text),
// or of the first part of one; null when it cannot be read.
Json read_ipc_id(std::string_view text);

// An answer without an id ({"ok":VALUE} or {"err":VALUE}), and one with the call's id.
Json ipc_answer(const commands::CommandReply& reply);
Json ipc_answer(const Json& id, const commands::CommandReply& reply);

Json ipc_event(std::string_view event, const Json& payload);

}  // namespace veloxa::shell
