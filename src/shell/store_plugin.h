#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/json.h"
#include "core/result.h"
#include "shell/plugin.h"

namespace veloxa::shell {

// "plugin:store|...": key-value stores kept as JSON files in the application-data
// folder, opened by file name and then addressed by a resource id. A change is written
// after a quiet period (100 ms unless the store was loaded with another autoSave), and
// every store with unsaved changes is written when the plugin ends (at exit).
class StorePlugin : public Plugin {
 public:
  explicit StorePlugin(std::filesystem::path folder);
  ~StorePlugin() override;
  StorePlugin(const StorePlugin&) = delete;
  StorePlugin& operator=(const StorePlugin&) = delete;

  [[nodiscard]] std::string_view name() const override { return "store"; }
  bool handle(PluginCall& call) override;

  // Writes every store with unsaved changes now.
  void flush_all();

  static constexpr std::chrono::milliseconds kDefaultAutoSave{100};
  // The longest quiet period; a larger autoSave is cut to it.
  static constexpr std::chrono::milliseconds kMaxAutoSave = std::chrono::hours(24);

 private:
  struct Store {
    std::filesystem::path file;  // below folder_, without "." or ".." parts
    JsonIn values = JsonIn::object();
    JsonIn defaults = JsonIn::object();
    std::optional<std::chrono::milliseconds> auto_save = kDefaultAutoSave;
    bool dirty = false;
    std::chrono::steady_clock::time_point save_due;
    std::uint64_t version = 0;          // counts the changes of values
    std::uint64_t written_version = 0;  // the version last written to the file
  };
  // A store's content taken for writing, so that the disk write runs without mutex_.
  struct PendingWrite {
    std::uint32_t rid = 0;
    std::filesystem::path file;
    JsonIn values;
    std::uint64_t version = 0;
  };
  using Clock = std::chrono::steady_clock;

  void load(PluginCall& call);
  void get_store(PluginCall& call);
  void with_store(PluginCall& call);
  void changed(Store& store);
  void saver_loop(std::stop_token stop);
  static PendingWrite take_write(std::uint32_t rid, Store& store);
  Status<std::string> write(const PendingWrite& pending);

  std::filesystem::path folder_;
  std::mutex mutex_;        // guards the stores; never held across a disk write
  std::mutex write_mutex_;  // one disk write at a time; taken before mutex_, never inside it
  std::condition_variable_any wake_;
  std::map<std::uint32_t, Store> stores_;
  std::uint32_t next_rid_ = 1;
  std::uint64_t changes_ = 0;
  std::jthread saver_;
};

}  // namespace veloxa::shell
