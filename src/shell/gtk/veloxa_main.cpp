// veloxa: the desktop program. It takes no command line of its own; the one flag it
// knows, --automation, is what WebKit's WebDriver passes to let a test session drive
// the window.
//
// Built a second time as veloxa-test-shell (VELOXA_TEST_SHELL), which also carries the
// end-to-end tests' page and takes --page-set=ui|test, --start-page=NAME and
// --report-first-paint for the tests and the start-up benchmark.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "shell/gtk/asset_table.h"
#include "shell/gtk/desktop_app.h"

namespace veloxa::shell::gtk {
extern const AssetTable kUiAssets;
extern const AssetTable kPageScripts;
#ifdef VELOXA_TEST_SHELL
extern const AssetTable kTestPageAssets;
#endif
}  // namespace veloxa::shell::gtk

int main(int argc, char** argv) {
  using namespace veloxa::shell::gtk;
  DesktopOptions options{.assets = &kUiAssets, .page_scripts = &kPageScripts};
#ifndef NDEBUG
  options.developer_tools = true;
#endif
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") options.automation = true;
#ifdef VELOXA_TEST_SHELL
    if (arg == "--page-set=test") options.assets = &kTestPageAssets;
    if (arg.starts_with("--start-page=")) options.start_page = arg.substr(std::strlen("--start-page="));
    if (arg == "--report-first-paint") options.report_first_paint = true;
#endif
  }
  // A failure to build or run the application is fatal: its text goes to standard
  // error and the process ends with 101, never with an abort.
  try {
    return run_desktop_app(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running the Veloxa application: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "error while running the Veloxa application: unknown failure\n");
  }
  return 101;
}
