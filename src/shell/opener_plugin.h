#pragma once

#include "commands/task_runner.h"
#include "shell/plugin.h"

namespace veloxa::shell {

// "plugin:opener|open_url" and "|reveal_item_in_dir": hands an address or a folder to
// the desktop's default application. The launcher is waited for on a task of its own,
// never on the caller's (the window's) thread.
class OpenerPlugin : public Plugin {
 public:
  explicit OpenerPlugin(commands::TaskRunner& tasks) : tasks_(tasks) {}

  [[nodiscard]] std::string_view name() const override { return "opener"; }
  bool handle(PluginCall& call) override;

  // The refusal of an address outside the opener's scope.
  static std::string url_not_allowed_text(std::string_view url);

 private:
  void open_url(PluginCall& call);
  void reveal_item_in_dir(PluginCall& call);

  commands::TaskRunner& tasks_;
};

}  // namespace veloxa::shell
