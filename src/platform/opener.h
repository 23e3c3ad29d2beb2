#pragma once

#include <string>

#include "core/result.h"

namespace veloxa::platform {

// Opens a folder, file or address with the desktop's default application (xdg-open)
// and returns when the launcher has finished, or after a few seconds when it still runs
// (it then runs the application itself, and is left running). A launcher that cannot
// start or that exits non-zero is a failure, with a text saying why.
Status<std::string> open_with_default_app(const std::string& target);

// Starts the desktop's default application for a folder or file (xdg-open) and returns
// as soon as the launcher has started: it runs detached (own session, standard streams
// on /dev/null) and is neither waited for nor killed, so an application that it runs in
// the foreground lives on. Only a launcher that cannot be started is a failure.
Status<std::string> launch_with_default_app(const std::string& target);

}  // namespace veloxa::platform
