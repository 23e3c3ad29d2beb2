// The access rules: the plugin commands the page may call, and the opener's scope.
#include <gtest/gtest.h>

#include "shell/access_rules.h"

namespace veloxa::shell {
namespace {

// Each case pairs a plugin and command with whether the main window's capability grants it.
// Unlisted commands of a granted plugin, such as store close or window set_size, stay refused, and
// so do whole plugins like fs and shell and the empty pair.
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
  // The streamed "plugin|command" text names the failing case, since a loop over a table otherwise
  // reports only the shared line.
  for (const auto& c : cases)
    EXPECT_EQ(main_window_capability_allows(c.plugin, c.command), c.allowed) << c.plugin << "|" << c.command;
}

// The scheme is matched without regard to case, as the upper-case HTTPS case shows, yet a space or
// newline inside the text, a leading space, or "http:/x" with a single slash refuses it.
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

}  // namespace
}  // namespace veloxa::shell
