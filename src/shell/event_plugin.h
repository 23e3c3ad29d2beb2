#pragma once

#include "core/app_handle.h"
#include "shell/event_registry.h"
#include "shell/plugin.h"

namespace veloxa::shell {

// "plugin:event|...": listen and unlisten keep the registry of the page's listeners;
// emit and emit_to send an event from the page to every listener through the host.
class EventPlugin : public Plugin {
 public:
  EventPlugin(EventRegistry& registry, EventSink& sink) : registry_(registry), sink_(sink) {}

  [[nodiscard]] std::string_view name() const override { return "event"; }
  bool handle(PluginCall& call) override;

 private:
  EventRegistry& registry_;
  EventSink& sink_;
};

}  // namespace veloxa::shell
