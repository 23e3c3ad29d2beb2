/*
 * Routes each call by its command name. A name starting "plugin:" is split at its first "|" into
 * plugin name and command, checked against the main window's capability, and offered to the
 * plugins in their listed order. Any other name goes to the dispatcher, and a name the dispatcher
 * does not take is answered with its not-found text.
 */
#include "shell/ipc_router.h"

#include "shell/access_rules.h"

namespace veloxa::shell {

IpcRouter::IpcRouter(commands::CommandDispatcher& dispatcher, std::vector<Plugin*> plugins)
    : dispatcher_(dispatcher), plugins_(std::move(plugins)) {}

std::string IpcRouter::not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

void IpcRouter::handle(std::string command, JsonIn args, commands::ReplyFn reply) {
  if (command.starts_with("plugin:")) {
    handle_plugin(std::move(command), std::move(args), std::move(reply));
    return;
  }
  commands::Invocation invocation{.command = std::move(command), .args = std::move(args), .reply = std::move(reply)};
  // A false return means the dispatcher has no such command; the reply still sits in the
  // invocation, so it is answered from there.
  if (!dispatcher_.dispatch(invocation))
    invocation.reply({.ok = false, .value = Json(commands::CommandDispatcher::not_found_text(invocation.command))});
}

void IpcRouter::handle_plugin(std::string command, JsonIn args, commands::ReplyFn reply) {
  const std::string_view rest = std::string_view(command).substr(std::string_view("plugin:").size());
  const auto bar = rest.find('|');
  const std::string_view plugin_name = bar == std::string_view::npos ? rest : rest.substr(0, bar);
  const std::string_view short_name = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  // A name without "|" counts as not allowed rather than unknown: "plugin:opener" alone gets the
  // access text. "plugin:opener|open_url" splits into "opener" and "open_url".
  if (bar == std::string_view::npos || !main_window_capability_allows(plugin_name, short_name)) {
    reply({.ok = false, .value = Json(not_allowed_text(command))});
    return;
  }
  PluginCall call{.full_name = command, .command = std::string(short_name), .args = std::move(args),
                  .reply = std::move(reply)};
  // The first plugin of that name that returns true ends the search. One returning false has left
  // the call unanswered, so a later plugin may still take it.
  for (Plugin* plugin : plugins_) {
    if (plugin->name() == plugin_name && plugin->handle(call)) return;
  }
  // Granted, but this shell does not provide the command.
  call.reject(commands::CommandDispatcher::not_found_text(command));
}

}  // namespace veloxa::shell
