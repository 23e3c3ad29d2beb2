#pragma once

#include <string_view>

namespace veloxa::shell {

// The access grant of the window "main" (main_window_capability): the plugin commands
// the page may call. The application's own commands stand in no rule.
bool main_window_capability_allows(std::string_view plugin, std::string_view command);

// The opener's scope of open_url: addresses that match "http://*", "https://*",
// "mailto:*" or "tel:*".
bool opener_url_in_scope(std::string_view url);

}  // namespace veloxa::shell
