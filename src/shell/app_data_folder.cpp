/*
 * Resolves the application-data folder and starts the logger in it; on failure returns an empty
 * path without starting the logger.
 */
#include "shell/app_data_folder.h"

#include "engine/log_path.h"
#include "platform/app_folders.h"

namespace veloxa::shell {

std::filesystem::path prepare_app_data_folder() {
  auto folder = platform::app_data_folder();
  if (!folder) return {};
  engine::init_logger(folder.value());
  return std::move(folder).value();
}

}  // namespace veloxa::shell
