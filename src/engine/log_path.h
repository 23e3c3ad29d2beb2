#pragma once

#include <filesystem>

namespace veloxa::engine {

// The log file's name inside the application-data folder.
inline constexpr const char* kLogFileName = "log";

// The log file's path, set at most once at start-up; while unset the log is the
// relative file "log" in the current folder.
std::filesystem::path log_file_path();

// Sets the path unless it is already set; the first value wins.
void set_log_file_path(std::filesystem::path path);

// Creates the application-data folder when missing and sets the log path inside it.
void init_logger(const std::filesystem::path& app_data_folder);

}  // namespace veloxa::engine
