#pragma once

#include <string>

#include "shell/plugin.h"

namespace veloxa::shell {

// The one window, as the window plugin sees it. Called on the thread that delivers the
// page's calls (the window's own thread in the desktop program).
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void destroy() = 0;
};

inline constexpr const char* kMainWindowLabel = "main";

// "plugin:window|destroy" with the label of the window. Without a window (the headless
// host) every command is refused with a text saying so.
class WindowPlugin : public Plugin {
 public:
  explicit WindowPlugin(WindowHost* host) : host_(host) {}

  [[nodiscard]] std::string_view name() const override { return "window"; }
  bool handle(PluginCall& call) override;

 private:
  WindowHost* host_;
};

// The refusal of a window or dialog command in a host that has no window.
std::string needs_window_text(std::string_view full_name);

}  // namespace veloxa::shell
