// The router: plugin commands checked against the grant and handed to their plugins,
// application commands to the dispatcher; and the window plugin without a window.
#include <gtest/gtest.h>

#include <future>

#include "commands/dispatcher.h"
#include "shell/event_plugin.h"
#include "shell/ipc_router.h"
#include "shell/window_plugin.h"

namespace veloxa::shell {
namespace {

// A router over a real dispatcher, with one plugin that records the window destroy.
class RouterTest : public ::testing::Test, public EventSink, public WindowHost {
 protected:
  // Records every event the dispatcher emits and reports it as delivered, so tests can inspect
  // what was sent out.
  bool emit(std::string_view event, const Json& payload) override {
    emitted.emplace_back(std::string(event), payload);
    return true;
  }
  // Counts destroy requests from WindowPlugin instead of closing anything.
  void destroy() override { ++destroyed; }

  // Blocks until the reply callback runs: the promise carries the reply back to the test,
  // whichever thread the router answers on.
  commands::CommandReply call(std::string command, JsonIn args = JsonIn::object()) {
    std::promise<commands::CommandReply> answer;
    router.handle(std::move(command), std::move(args), [&](commands::CommandReply r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }

  // The fixture itself is the event sink, so dispatcher events land in emitted.
  AppHandle app{.events = this, .resource_dir = {}, .app_data_dir = {}};
  engine::ConversionController controller;
  commands::TaskRunner tasks;
  // Members are built in declaration order. The dispatcher needs app, controller and tasks, and
  // the router needs the dispatcher and both plugins, so this order must be kept.
  commands::CommandDispatcher dispatcher{app, controller, tasks};
  EventRegistry registry;
  EventPlugin events{registry, *this};
  WindowPlugin window{this};
  IpcRouter router{dispatcher, {&events, &window}};
  std::vector<std::pair<std::string, Json>> emitted;
  int destroyed = 0;

  // Waits for tasks the dispatcher started, before the members they use are destroyed.
  void TearDown() override { tasks.wait_idle(); }
};

TEST_F(RouterTest, PluginCommandsOutsideTheGrantAreRefusedWithTheAclText) {
  // Names outside the grant are each refused with the full command name echoed in the text,
  // including a plugin with no command and an empty plugin name.
  for (const char* name : {"plugin:fs|read_file", "plugin:window|set_size", "plugin:store", "plugin:|", "plugin:dialog|ask"}) {
    const auto reply = call(name);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json(std::string("Command ") + name + " not allowed by ACL"));
  }
}

TEST_F(RouterTest, GrantedCommandsThatNoPluginProvidesAnswerNotFound) {
  // menu|new passes the grant but no registered plugin handles it, so the reply is the not-found
  // text rather than the ACL text.
  const auto reply = call("plugin:menu|new");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, Json("Command plugin:menu|new not found"));
}

TEST_F(RouterTest, ApplicationCommandsGoToTheDispatcher) {
  EXPECT_EQ(call("no_such_command").value, Json("Command no_such_command not found"));
  // cancel_conversion succeeds and emits exactly one conversion-progress event through the
  // fixture's sink.
  const auto reply = call("cancel_conversion");
  EXPECT_TRUE(reply.ok);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].first, "conversion-progress");
}

TEST_F(RouterTest, ListenersAreKeptUntilUnlistened) {
  // The id returned by listen is passed back as eventId when unlistening.
  const auto id = call("plugin:event|listen", {{"event", "veloxa://close-requested"}, {"target", {{"kind", "Any"}}}, {"handler", 3}});
  ASSERT_TRUE(id.ok);
  EXPECT_TRUE(registry.has_listener("veloxa://close-requested"));
  EXPECT_FALSE(registry.has_listener("conversion-progress"));

  // Another event's name with this id removes nothing.
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "conversion-progress"}, {"eventId", id.value}}).ok);
  EXPECT_TRUE(registry.has_listener("veloxa://close-requested"));
  // With the matching event name, the same id does remove the listener.
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "veloxa://close-requested"}, {"eventId", id.value}}).ok);
  EXPECT_FALSE(registry.has_listener("veloxa://close-requested"));
}

TEST_F(RouterTest, ListenRejectsMissingOrOddEventNames) {
  // A missing event name, a name with a space, and a negative id are each rejected.
  EXPECT_FALSE(call("plugin:event|listen", JsonIn::object()).ok);
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "a b"}}).ok);
  EXPECT_FALSE(call("plugin:event|unlisten", {{"event", "x"}, {"eventId", -1}}).ok);
}

TEST_F(RouterTest, WindowDestroyActsOnlyOnTheMainWindow) {
  // Only the label "main" reaches WindowHost::destroy.
  EXPECT_FALSE(call("plugin:window|destroy", {{"label", "other"}}).ok);
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(call("plugin:window|destroy", {{"label", "main"}}).ok);
  EXPECT_EQ(destroyed, 1);
}

TEST(HeadlessPlugins, WindowCommandsAreRefusedWithoutAWindow) {
  // A null host stands for running without a window. handle still returns true, taking the call,
  // and answers through the reply callback with an error.
  WindowPlugin window(nullptr);
  commands::CommandReply reply;
  PluginCall call{.full_name = "plugin:window|destroy", .command = "destroy", .args = {{"label", "main"}},
                  .reply = [&](commands::CommandReply r) { reply = std::move(r); }};
  ASSERT_TRUE(window.handle(call));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, Json("Command plugin:window|destroy needs a window, and this host has none"));
}

}  // namespace
}  // namespace veloxa::shell
