#include "engine/log_path.h"

#include <atomic>
#include <mutex>

#include "platform/file_system.h"

namespace veloxa::engine {
namespace {

std::once_flag g_once;
std::filesystem::path g_path;
std::atomic<bool> g_set{false};

}  // namespace

std::filesystem::path log_file_path() {
  if (g_set.load(std::memory_order_acquire)) return g_path;
  return kLogFileName;
}

void set_log_file_path(std::filesystem::path path) {
  std::call_once(g_once, [&] {
    g_path = std::move(path);
    g_set.store(true, std::memory_order_release);
  });
}

void init_logger(const std::filesystem::path& app_data_folder) {
  if (app_data_folder.empty()) return;
  // A folder that cannot be made leaves the log unwritten, which is all that can be done.
  (void)platform::create_folders(app_data_folder);
  set_log_file_path(app_data_folder / kLogFileName);
}

}  // namespace veloxa::engine
