#pragma once

#include <chrono>

#include "commands/dispatcher.h"
#include "commands/task_runner.h"
#include "core/app_handle.h"
#include "engine/conversion_controller.h"
#include "shell/dialog_plugin.h"
#include "shell/event_plugin.h"
#include "shell/event_registry.h"
#include "shell/ipc_router.h"
#include "shell/opener_plugin.h"
#include "shell/store_plugin.h"
#include "shell/window_plugin.h"

namespace veloxa::shell {

// How long the calls still running get when the program ends.
inline constexpr std::chrono::seconds kShutdownLimit{5};

// Everything a host serves the page with: the conversion state, the command dispatcher,
// the plugins and the router with its access check. Both hosts (the window and the
// headless veloxa-ipc) build exactly this; a host without a window passes no window
// and no dialog host, and those commands are refused there.
class ShellCore {
 public:
  ShellCore(AppHandle app, WindowHost* window, DialogHost* dialogs)
      : dispatcher_(ending_with_controller(app, controller_), controller_, tasks_),
        store_(app.app_data_dir),
        event_(events_, *app.events),
        opener_(tasks_),
        dialog_(dialogs),
        window_(window),
        router_(dispatcher_, {&store_, &event_, &opener_, &dialog_, &window_}) {}

  IpcRouter& router() { return router_; }
  EventRegistry& events() { return events_; }
  StorePlugin& store() { return store_; }
  commands::TaskRunner& tasks() { return tasks_; }
  engine::ConversionController& controller() { return controller_; }

  // The work's end when the program ends: every scan and conversion is cancelled (its
  // children ended, its partial output removed) and any later one starts cancelled; the
  // calls get up to `limit` to answer; then the stores are written. False when calls
  // were still running at the limit.
  bool shut_down(std::chrono::milliseconds limit) {
    controller_.close();
    const bool ended = tasks_.wait_idle_for(limit);
    store_.flush_all();
    return ended;
  }

 private:
  // The commands' handle: the program ends when the host closes the controller, which
  // both hosts do first when they shut down.
  static AppHandle ending_with_controller(AppHandle app, const engine::ConversionController& controller) {
    app.ending = controller.closed_token();
    return app;
  }

  EventRegistry events_;
  commands::TaskRunner tasks_;
  engine::ConversionController controller_;
  commands::CommandDispatcher dispatcher_;
  StorePlugin store_;
  EventPlugin event_;
  OpenerPlugin opener_;
  DialogPlugin dialog_;
  WindowPlugin window_;
  IpcRouter router_;
};

}  // namespace veloxa::shell
