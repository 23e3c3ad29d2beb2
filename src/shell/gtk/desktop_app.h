#pragma once

#include <optional>
#include <string>

#include "shell/gtk/asset_table.h"

namespace veloxa::shell::gtk {

// What a desktop program built on this shell shows and how it runs.
struct DesktopOptions {
  const AssetTable* assets = nullptr;       // the page files, served on the app's scheme
  const AssetTable* page_scripts = nullptr; // scripts added to every page at document start
  std::string start_page = "index.html";
  bool automation = false;                  // accept WebKit's WebDriver automation session
  bool report_first_paint = false;          // print "first-paint" on standard output once painted
  bool developer_tools = false;             // web inspector and context menu
};

// Builds the window and runs the main loop until the window closes. Returns the exit
// code: 0 after a normal close, 101 when the application cannot be built or run (the
// failure text is written to standard error).
int run_desktop_app(const DesktopOptions& options);

}  // namespace veloxa::shell::gtk
