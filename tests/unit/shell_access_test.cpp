// The access rules, the router's routing of plugin commands and the opener's scope.
#include <gtest/gtest.h>

#include <future>

#include "commands/dispatcher.h"
#include "shell/access_rules.h"
#include "shell/emit_script.h"
#include "shell/event_plugin.h"
#include "shell/ipc_router.h"
#include "shell/window_plugin.h"

namespace veloxa::shell {
namespace {

// The table pins the grant both ways. Commands of a granted plugin that are not listed (store
// close, dialog ask, window set_size) are refused. Plugins absent from the grant (fs, shell) and
// empty names are refused outright.
TEST(AccessRules, TheGrantAllowsExactlyTheListedPluginCommands) {
  struct Case {
    const char* plugin;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"store", "get_store", true},     {"store", "values", true},       {"store", "close", false},
      {"dialog", "message", true},      {"dialog", "open", true},        {"dialog", "save", true},
      {"dialog", "ask", false},         {"dialog", "confirm", false},    {"opener", "open_url", true},
      {"opener", "reveal_item_in_dir", true}, {"opener", "open_path", false}, {"event", "listen", true},
      {"event", "unlisten", true},      {"window", "destroy", true},     {"window", "inner_size", true},
      {"window", "close", false},       {"window", "set_size", false},   {"window", "set_resizable", false},
      {"webview", "internal_toggle_devtools", true}, {"fs", "read_file", false}, {"shell", "execute", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(main_window_capability_allows(c.plugin, c.command), c.allowed) << c.plugin << "|" << c.command;
}

TEST(AccessRules, OpenUrlScopeHoldsOnlyHttpHttpsMailtoAndTel) {
  const std::pair<const char*, bool> cases[] = {
      {"http://example.org", true},  {"https://example.org/a?b=c", true}, {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:a@example.org", true}, {"tel:+331234", true},               {"file:///etc/passwd", false},
      {"javascript:alert(1)", false}, {"ftp://example.org", false},       {"veloxa://localhost/", false},
      {"https://a b", false},         {"https://a\nb", false},             {"http:/x", false},
      {"", false},                    {" https://example.org", false},     {"smb://server/share", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(opener_url_in_scope(url), allowed) << url;
}

// A router over a real dispatcher, with one plugin that records the window destroy.
class RouterTest : public ::testing::Test, public EventSink, public WindowHost {
 protected:
  // Records each event instead of sending it, so a test can check what a command emitted; returns
  // true as though it were delivered.
  bool emit(std::string_view event, const Json& payload) override {
    emitted.emplace_back(std::string(event), payload);
    return true;
  }
  // Counts the destroy requests that reach the host.
  void destroy() override { ++destroyed; }

  // Sends one command through the router and blocks until the reply callback fires. Because of the
  // promise, a reply given on another thread still reaches the caller. Args default to an empty
  // object.
  commands::CommandReply call(std::string command, JsonIn args = JsonIn::object()) {
    std::promise<commands::CommandReply> answer;
    router.handle(std::move(command), std::move(args), [&](commands::CommandReply r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }

  // Members are built in declaration order, and later ones take references to earlier ones. The
  // dispatcher refers to app, controller and tasks; the router refers to the dispatcher and both
  // plugins. Reordering these lines would hand out references to unbuilt objects.
  AppHandle app{.events = this, .resource_dir = {}, .app_data_dir = {}};
  engine::ConversionController controller;
  commands::TaskRunner tasks;
  commands::CommandDispatcher dispatcher{app, controller, tasks};
  EventRegistry registry;
  EventPlugin events{registry, *this};
  WindowPlugin window{this};
  IpcRouter router{dispatcher, {&events, &window}};
  std::vector<std::pair<std::string, Json>> emitted;
  int destroyed = 0;

  // Waits for spawned tasks before the members are destroyed, so no task outlives the dispatcher
  // or this sink.
  void TearDown() override { tasks.wait_idle(); }
};

// The refusal text repeats the full name as sent, even a malformed one with no "|" or with an
// empty plugin and command.
TEST_F(RouterTest, PluginCommandsOutsideTheGrantAreRefusedWithTheAclText) {
  for (const char* name : {"plugin:fs|read_file", "plugin:window|set_size", "plugin:store", "plugin:|", "plugin:dialog|ask"}) {
    const auto reply = call(name);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json(std::string("Command ") + name + " not allowed by ACL"));
  }
}

// This name gets past the access check, but neither of the router's two plugins takes it. The
// reply is therefore the not-found text, not the ACL text.
TEST_F(RouterTest, GrantedCommandsThatNoPluginProvidesAnswerNotFound) {
  const auto reply = call("plugin:menu|new");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, Json("Command plugin:menu|new not found"));
}

// Names without the "plugin:" prefix go to the dispatcher. cancel_conversion succeeds with nothing
// running and emits one conversion-progress event through this fixture.
TEST_F(RouterTest, ApplicationCommandsGoToTheDispatcher) {
  EXPECT_EQ(call("no_such_command").value, Json("Command no_such_command not found"));
  const auto reply = call("cancel_conversion");
  EXPECT_TRUE(reply.ok);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].first, "conversion-progress");
}

// Listen answers with an id, and unlisten removes a listener only when both the event name and
// that id match.
TEST_F(RouterTest, ListenersAreKeptUntilUnlistened) {
  const auto id = call("plugin:event|listen", {{"event", "veloxa://close-requested"}, {"target", {{"kind", "Any"}}}, {"handler", 3}});
  ASSERT_TRUE(id.ok);
  EXPECT_TRUE(registry.has_listener("veloxa://close-requested"));
  EXPECT_FALSE(registry.has_listener("conversion-progress"));

  // Another event's name with this id removes nothing.
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "conversion-progress"}, {"eventId", id.value}}).ok);
  EXPECT_TRUE(registry.has_listener("veloxa://close-requested"));
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "veloxa://close-requested"}, {"eventId", id.value}}).ok);
  EXPECT_FALSE(registry.has_listener("veloxa://close-requested"));
}

// A missing event name, a name containing a space and a negative listener id are all refused.
TEST_F(RouterTest, ListenRejectsMissingOrOddEventNames) {
  EXPECT_FALSE(call("plugin:event|listen", JsonIn::object()).ok);
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "a b"}}).ok);
  EXPECT_FALSE(call("plugin:event|unlisten", {{"event", "x"}, {"eventId", -1}}).ok);
}

// Only the label "main" reaches the host's destroy; any other label fails without calling it.
TEST_F(RouterTest, WindowDestroyActsOnlyOnTheMainWindow) {
  EXPECT_FALSE(call("plugin:window|destroy", {{"label", "other"}}).ok);
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(call("plugin:window|destroy", {{"label", "main"}}).ok);
  EXPECT_EQ(destroyed, 1);
}

// Without a window host, the plugin still claims the command (handle returns true) but answers
// with an error. The caller thus gets that reply rather than a not-found one.
TEST(HeadlessPlugins, WindowCommandsAreRefusedWithoutAWindow) {
  WindowPlugin window(nullptr);
  commands::CommandReply reply;
  PluginCall call{.full_name = "plugin:window|destroy", .command = "destroy", .args = {{"label", "main"}},
                  .reply = [&](commands::CommandReply r) { reply = std::move(r); }};
  ASSERT_TRUE(window.handle(call));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, Json("Command plugin:window|destroy needs a window, and this host has none"));
}

TEST(EmitScript, EventNameAndPayloadCannotBreakOutOfTheirArguments) {
  Json payload = Json::object();
  payload["text"] = "\");alert(1);//</script>\u2028\u2029";
  const auto script = emit_script("conversion-progress", payload);
  EXPECT_EQ(script,
            "window.__veloxaEmit && window.__veloxaEmit(\"conversion-progress\", "
            "{\"text\":\"\\\");alert(1);//</script>\\u2028\\u2029\"});");
  EXPECT_EQ(emit_script("a\"b", nullptr), "window.__veloxaEmit && window.__veloxaEmit(\"a\\\"b\", null);");
}

}  // namespace
}  // namespace veloxa::shell
