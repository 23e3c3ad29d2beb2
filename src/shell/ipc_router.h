#pragma once

#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "core/json.h"
#include "shell/plugin.h"

namespace veloxa::shell {

// The one entry for calls from a page or from the headless host: plugin commands
// ("plugin:NAME|COMMAND") pass the access check and go to the plugins, everything else
// goes to the application's command dispatcher.
class IpcRouter {
 public:
  explicit IpcRouter(commands::CommandDispatcher& dispatcher, std::vector<Plugin*> plugins = {});

  void handle(std::string command, JsonIn args, commands::ReplyFn reply);

  static std::string not_allowed_text(std::string_view command);

 private:
  void handle_plugin(std::string command, JsonIn args, commands::ReplyFn reply);

  commands::CommandDispatcher& dispatcher_;
  std::vector<Plugin*> plugins_;
};

}  // namespace veloxa::shell
