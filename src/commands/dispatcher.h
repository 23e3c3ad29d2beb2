#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commands/task_runner.h"
#include "core/app_handle.h"
#include "core/json.h"
#include "engine/conversion_controller.h"

namespace veloxa::commands {

// One answer to a call: ok with a value, or a rejection value.
struct CommandReply {
  bool ok = false;
  Json value;
};

using ReplyFn = std::function<void(CommandReply)>;

// A reply channel that passes on its first answer only (every call is answered exactly
// once, even when its task fails after it has answered).
ReplyFn answer_once(ReplyFn reply);

// One call from the page: the command name, its argument object (or a raw byte body)
// and the channel through which it is answered exactly once.
struct Invocation {
  std::string command;
  JsonIn args = JsonIn::object();
  bool bytes_payload = false;
  ReplyFn reply;
};

// Routes the application's own commands to their bodies, each call on a task of its own.
class CommandDispatcher {
 public:
  CommandDispatcher(AppHandle app, engine::ConversionController& controller, TaskRunner& tasks);

  // For a known command: decodes the arguments on the calling thread (a failure answers
  // the call at once), starts the body's task (a scan or conversion first queues for its
  // permit, without a thread) and returns true. Returns false (and leaves the invocation
  // untouched) for any other name.
  bool dispatch(Invocation& invocation);

  static std::string not_found_text(std::string_view command);

 private:
  AppHandle app_;
  engine::ConversionController& controller_;
  TaskRunner& tasks_;
};

}  // namespace veloxa::commands
