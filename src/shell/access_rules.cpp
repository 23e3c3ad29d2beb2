#include "shell/access_rules.h"

#include <algorithm>
#include <span>
#include <string>

#include "core/unicode_text.h"

namespace veloxa::shell {
namespace {

// Each list of commands is an array of its own with static storage: a table that held
// braced lists directly would point into temporaries, which some compilers free once the
// table has been built.
constexpr std::string_view kAppCommands[] = {"version", "name", "identifier"};
constexpr std::string_view kEventCommands[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view kImageCommands[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kMenuCommands[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
    "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
    "is_checked", "set_checked", "set_icon"};
constexpr std::string_view kPathCommands[] = {"resolve_directory", "resolve", "normalize", "join",
                                              "dirname", "extname", "basename", "is_absolute"};
constexpr std::string_view kResourcesCommands[] = {"close"};
constexpr std::string_view kTrayCommands[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"};
constexpr std::string_view kWebviewCommands[] = {"get_all_webviews", "webview_position", "webview_size",
                                                 "internal_toggle_devtools"};
constexpr std::string_view kWindowCommands[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
    "theme", "is_always_on_top", "internal_toggle_maximize", "destroy"};
constexpr std::string_view kDialogCommands[] = {"message", "open", "save"};
constexpr std::string_view kOpenerCommands[] = {"open_url", "reveal_item_in_dir"};
constexpr std::string_view kStoreCommands[] = {"clear", "delete", "entries", "get", "get_store", "has", "keys",
                                               "length", "load", "reload", "reset", "save", "set", "values"};

struct Grant {
  std::string_view plugin;
  std::span<const std::string_view> commands;
};

// The default sets of the framework's core groups, plus window destroy, and the three
// plugins' listed commands. Nothing else is reachable from the page.
constexpr Grant kMainWindowCapability[] = {
    {"app", kAppCommands},       {"event", kEventCommands},     {"image", kImageCommands},
    {"menu", kMenuCommands},     {"path", kPathCommands},       {"resources", kResourcesCommands},
    {"tray", kTrayCommands},     {"webview", kWebviewCommands}, {"window", kWindowCommands},
    {"dialog", kDialogCommands}, {"opener", kOpenerCommands},   {"store", kStoreCommands},
};

}  // namespace

bool main_window_capability_allows(std::string_view plugin, std::string_view command) {
  for (const auto& grant : kMainWindowCapability) {
    if (grant.plugin != plugin) continue;
    return std::find(grant.commands.begin(), grant.commands.end(), command) != grant.commands.end();
  }
  return false;
}

bool opener_url_in_scope(std::string_view url) {
  // A URL's scheme is case-insensitive; control characters and spaces never belong in
  // an address handed to the desktop's launcher.
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  for (const std::string_view prefix : {"http://", "https://", "mailto:", "tel:"}) {
    if (starts_with_ignoring_ascii_case(url, prefix)) return true;
  }
  return false;
}

}  // namespace veloxa::shell
