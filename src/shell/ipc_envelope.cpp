/*
 * Reads page messages into a command name and arguments, and builds the JSON answers and events
 * sent back to the page.
 */
#include "shell/ipc_envelope.h"

#include "core/result.h"

namespace veloxa::shell {
namespace {

// An answer is {"id":…,"ok":value} or {"id":…,"err":value}, with no id member when none is given.
Json answer_object(const std::optional<Json>& id, const commands::CommandReply& reply) {
  Json answer = Json::object();
  if (id) answer["id"] = *id;
  answer[reply.ok ? "ok" : "err"] = reply.value;
  return answer;
}

}  // namespace

Json read_ipc_id(std::string_view text) {
  const auto id_text = top_level_member_text(text, "id");
  // A message without a top-level id member, or whose id text does not parse, gets a null id.
  if (!id_text) return nullptr;
  auto id = parse_outside_json(*id_text);
  return id ? Json(id.value()) : Json(nullptr);
}

IpcMessage read_ipc_message(std::string_view text) {
  // Parsing stops past kMaxMessageValues values. On any failure the id is still read from the raw
  // text.
  auto parsed = parse_outside_json(text, nullptr, kMaxMessageValues);
  if (!parsed) {
    return {.id = read_ipc_id(text),
            .call = std::nullopt,
            .too_many_values = parsed.error() == too_many_json_values_message(kMaxMessageValues)};
  }
  JsonIn message = std::move(parsed).value();
  IpcMessage read{.id = message.is_object() && message.contains("id") ? Json(message["id"]) : Json(nullptr),
                  .call = std::nullopt};
  // A message that is not an object, or lacks a string cmd, has no call but keeps its id.
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) return read;
  // Missing args become an empty object, so {"cmd":"x"} calls x with {}.
  JsonIn args = message.contains("args") ? std::move(message["args"]) : JsonIn::object();
  read.call = IpcCall{.command = message["cmd"].get<std::string>(), .args = std::move(args)};
  return read;
}

std::string too_many_values_refusal() {
  return "message holds more than " + std::to_string(kMaxMessageValues) + " JSON values";
}

Json ipc_answer(const commands::CommandReply& reply) { return answer_object(std::nullopt, reply); }

Json ipc_answer(const Json& id, const commands::CommandReply& reply) { return answer_object(id, reply); }

Json ipc_event(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = std::string(event);
  line["payload"] = payload;
  return line;
}

}  // namespace veloxa::shell
