/*
 * Moves the function to the heap and hands it to the default main context. GLib runs it once, and
 * the destroy notify deletes it afterwards.
 */
#include "shell/gtk/main_thread.h"

#include <glib.h>

namespace veloxa::shell::gtk {

void run_on_main(std::function<void()> fn) {
  auto* owned = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace veloxa::shell::gtk
