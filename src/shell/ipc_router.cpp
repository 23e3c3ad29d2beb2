#include "shell/ipc_router.h"

namespace veloxa::shell {

IpcRouter::IpcRouter(commands::CommandDispatcher& dispatcher) : dispatcher_(dispatcher) {}

std::string IpcRouter::not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

void IpcRouter::handle(std::string command, JsonIn args, commands::ReplyFn reply) {
  if (command.starts_with("plugin:")) {
    reply({.ok = false, .value = Json(not_allowed_text(command))});
    return;
  }
  commands::Invocation invocation{.command = std::move(command), .args = std::move(args), .reply = std::move(reply)};
  if (!dispatcher_.dispatch(invocation))
    invocation.reply({.ok = false, .value = Json(commands::CommandDispatcher::not_found_text(invocation.command))});
}

}  // namespace veloxa::shell
