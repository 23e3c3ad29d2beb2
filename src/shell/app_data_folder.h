#pragma once

#include <filesystem>

namespace veloxa::shell {

// The application-data folder of a host, made when missing, with the log file set inside
// it. Empty when no home folder can be found: the log is then the file "log" in the
// current folder.
std::filesystem::path prepare_app_data_folder();

}  // namespace veloxa::shell
