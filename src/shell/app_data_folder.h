#pragma once

#include <filesystem>

namespace veloxa::shell {

// The application-data folder of a host, with the log file set inside it. Empty when there
// is none (no home folder can be found): the log is then the file "log" in the current
// folder, and the settings are neither read nor written.
std::filesystem::path prepare_app_data_folder();

}  // namespace veloxa::shell
