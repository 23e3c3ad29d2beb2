#pragma once

#include <functional>

namespace veloxa::shell::gtk {

// Runs the function on the main (GTK) thread: at once when called there, else from the
// main loop. Every hop from a worker thread to the window goes through here.
void run_on_main(std::function<void()> fn);

}  // namespace veloxa::shell::gtk
