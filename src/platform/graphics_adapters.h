#pragma once

#include <string>
#include <system_error>

#include "core/result.h"

namespace veloxa::platform {

// The names of the machine's graphics adapters as text, one name per line, in the
// order the system lists them. An error means the listing could not be run at all, or
// did not end within its time limit.
Result<std::string, std::error_code> graphics_adapter_names();

}  // namespace veloxa::platform
