#pragma once

#include <filesystem>

#include "core/result.h"
#include "core/system_error.h"

namespace veloxa::platform {

inline constexpr const char* kAppIdentifier = "com.morvelle.veloxa";

// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier; an error ("getpwuid")
// when no home folder can be determined.
Result<std::filesystem::path, SystemError> app_data_folder();

// The resource folder holding binaries/ and licenses/: $VELOXA_RESOURCE_DIR when set,
// else "resources" next to the executable, else the installed share folder.
std::filesystem::path resource_folder();

// The folder of the running executable.
std::filesystem::path executable_folder();

}  // namespace veloxa::platform
