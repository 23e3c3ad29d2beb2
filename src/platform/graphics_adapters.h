#pragma once

#include <stop_token>
#include <string>

#include "core/result.h"
#include "core/system_error.h"

namespace veloxa::platform {

// The names of the machine's graphics adapters as text, one name per line, in the
// order the system lists them. An error means the listing could not be run at all, or
// did not end within its time limit or before the stop token fired (the listing is then
// ended with every process it started).
Result<std::string, SystemError> graphics_adapter_names(std::stop_token stop);

}  // namespace veloxa::platform
