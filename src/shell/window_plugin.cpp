/*
 * Answers the window plugin's one command, destroy. It is refused when there is no host, and
 * refused for any label but the main one. Otherwise the call is resolved, then the host's window
 * is destroyed.
 */
#include "shell/window_plugin.h"

namespace veloxa::shell {

std::string needs_window_text(std::string_view full_name) {
  return "Command " + std::string(full_name) + " needs a window, and this host has none";
}

bool WindowPlugin::handle(PluginCall& call) {
  if (call.command != "destroy") return false;
  if (host_ == nullptr) {
    call.reject(needs_window_text(call.full_name));
    return true;
  }
  // A call without a label means the main window.
  const auto* label = text_argument(call.args, "label");
  if (label != nullptr && *label != kMainWindowLabel) {
    call.reject("window not found: " + *label);
    return true;
  }
  call.resolve(nullptr);
  host_->destroy();
  return true;
}

}  // namespace veloxa::shell
