#pragma once

#include <string>

#include "core/result.h"

namespace veloxa::platform {

// Opens a folder, file or address with the desktop's default application (xdg-open)
// and returns when the launcher has finished, or after a few seconds when it still runs
// (it then runs the application itself). A launcher that cannot start or that exits
// non-zero is a failure, with a text saying why.
Status<std::string> open_with_default_app(const std::string& target);

}  // namespace veloxa::platform
