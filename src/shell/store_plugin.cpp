#include "shell/store_plugin.h"

#include <cstdio>

#include "shell/store_file.h"

namespace veloxa::shell {
namespace {

// Store files live inside the application-data folder: a relative path without ".."
// parts. Anything else could make the page read or replace files elsewhere.
std::optional<std::filesystem::path> store_path(const std::filesystem::path& folder, const std::string& text) {
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  const std::filesystem::path relative(text);
  if (relative.is_absolute() || relative.has_root_name()) return std::nullopt;
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  if (!relative.has_filename()) return std::nullopt;
  return (folder / relative).lexically_normal();
}

std::optional<std::uint32_t> rid_argument(const JsonIn& args) {
  const auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  if (value < 0 || value > INT64_C(0xffffffff)) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// autoSave: absent or true = the default delay, false = never, a number = that many ms.
std::optional<std::chrono::milliseconds> auto_save_option(const JsonIn& options) {
  const auto it = options.find("autoSave");
  if (it == options.end() || it->is_null()) return StorePlugin::kDefaultAutoSave;
  if (it->is_boolean()) return it->get<bool>() ? std::optional(StorePlugin::kDefaultAutoSave) : std::nullopt;
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return std::chrono::milliseconds(it->get<std::int64_t>());
  return StorePlugin::kDefaultAutoSave;
}

JsonIn merged(const JsonIn& defaults, const JsonIn& values) {
  JsonIn result = defaults;
  for (const auto& [key, value] : values.items()) result[key] = value;
  return result;
}

}  // namespace

StorePlugin::StorePlugin(std::filesystem::path folder)
    : folder_(std::move(folder)), saver_([this](std::stop_token stop) { saver_loop(std::move(stop)); }) {}

StorePlugin::~StorePlugin() {
  saver_.request_stop();
  wake_.notify_all();
  if (saver_.joinable()) saver_.join();
  flush_all();
}

bool StorePlugin::handle(PluginCall& call) {
  if (call.command == "load") {
    load(call);
    return true;
  }
  if (call.command == "get_store") {
    get_store(call);
    return true;
  }
  static constexpr std::string_view kStoreCommands[] = {"get",  "set",  "has",    "delete", "clear", "reset", "keys",
                                                        "values", "entries", "length", "reload", "save"};
  for (const auto name : kStoreCommands) {
    if (name == call.command) {
      with_store(call);
      return true;
    }
  }
  return false;
}

void StorePlugin::load(PluginCall& call) {
  const auto* path_text = text_argument(call.args, "path");
  if (path_text == nullptr) return call.reject(bad_argument_text(call, "path", "a store file name"));
  const auto file = store_path(folder_, *path_text);
  if (!file) return call.reject("store path must be a relative file name inside the application-data folder: " + *path_text);

  std::lock_guard lock(mutex_);
  for (const auto& [rid, store] : stores_) {
    if (store.file == *file) return call.resolve(Json(rid));
  }
  Store store;
  store.file = *file;
  const auto options_it = call.args.find("options");
  if (options_it != call.args.end() && options_it->is_object()) {
    store.auto_save = auto_save_option(*options_it);
    const auto defaults = options_it->find("defaults");
    if (defaults != options_it->end() && defaults->is_object()) store.defaults = *defaults;
  }
  store.values = merged(store.defaults, read_store_file(store.file));
  const auto rid = next_rid_++;
  stores_.emplace(rid, std::move(store));
  call.resolve(Json(rid));
}

void StorePlugin::get_store(PluginCall& call) {
  const auto* path_text = text_argument(call.args, "path");
  if (path_text == nullptr) return call.reject(bad_argument_text(call, "path", "a store file name"));
  const auto file = store_path(folder_, *path_text);
  if (!file) return call.resolve(nullptr);
  std::lock_guard lock(mutex_);
  for (const auto& [rid, store] : stores_) {
    if (store.file == *file) return call.resolve(Json(rid));
  }
  call.resolve(nullptr);
}

void StorePlugin::with_store(PluginCall& call) {
  const auto rid = rid_argument(call.args);
  if (!rid) return call.reject(bad_argument_text(call, "rid", "a resource id"));
  std::unique_lock lock(mutex_);
  const auto it = stores_.find(*rid);
  if (it == stores_.end()) return call.reject("resource id " + std::to_string(*rid) + " is invalid");
  Store& store = it->second;
  const auto& cmd = call.command;

  if (cmd == "get" || cmd == "set" || cmd == "has" || cmd == "delete") {
    const auto* key = text_argument(call.args, "key");
    if (key == nullptr) return call.reject(bad_argument_text(call, "key", "a key text"));
    const auto found = store.values.find(*key);
    const bool exists = found != store.values.end();
    if (cmd == "get") {
      Json pair = Json::array({exists ? to_reply_json(*found) : Json(nullptr), exists});
      return call.resolve(std::move(pair));
    }
    if (cmd == "has") return call.resolve(Json(exists));
    if (cmd == "delete") {
      if (exists) {
        store.values.erase(found);
        changed(store);
      }
      return call.resolve(Json(exists));
    }
    const auto value = call.args.find("value");
    store.values[*key] = value == call.args.end() ? JsonIn(nullptr) : *value;
    changed(store);
    return call.resolve(nullptr);
  }
  if (cmd == "clear" || cmd == "reset") {
    store.values = cmd == "reset" ? store.defaults : JsonIn::object();
    changed(store);
    return call.resolve(nullptr);
  }
  if (cmd == "keys" || cmd == "values" || cmd == "entries") {
    Json list = Json::array();
    for (const auto& [key, value] : store.values.items()) {
      if (cmd == "keys") list.push_back(key);
      else if (cmd == "values") list.push_back(to_reply_json(value));
      else list.push_back(Json::array({key, to_reply_json(value)}));
    }
    return call.resolve(std::move(list));
  }
  if (cmd == "length") return call.resolve(Json(store.values.size()));
  if (cmd == "reload") {
    store.values = merged(store.defaults, read_store_file(store.file));
    store.dirty = false;
    return call.resolve(nullptr);
  }
  // save
  auto written = write_store_file(store.file, store.values);
  if (!written) return call.reject(std::move(written).error());
  store.dirty = false;
  call.resolve(nullptr);
}

void StorePlugin::changed(Store& store) {
  store.dirty = true;
  if (!store.auto_save) return;
  store.save_due = Clock::now() + *store.auto_save;
  ++changes_;
  wake_.notify_all();
}

void StorePlugin::saver_loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const auto seen = changes_;
    std::optional<Clock::time_point> next;
    const auto now = Clock::now();
    for (auto& [rid, store] : stores_) {
      if (!store.dirty || !store.auto_save) continue;
      if (store.save_due <= now) {
        auto written = write_store_file(store.file, store.values);
        if (!written) std::fprintf(stderr, "settings store: %s\n", written.error().c_str());
        store.dirty = false;
      } else if (!next || store.save_due < *next) {
        next = store.save_due;
      }
    }
    // Sleep until the next write is due or a change may have moved it.
    const auto changed_since = [&] { return changes_ != seen; };
    if (next) wake_.wait_until(lock, stop, *next, changed_since);
    else wake_.wait(lock, stop, changed_since);
  }
}

void StorePlugin::flush_all() {
  std::lock_guard lock(mutex_);
  for (auto& [rid, store] : stores_) {
    if (!store.dirty) continue;
    auto written = write_store_file(store.file, store.values);
    if (!written) std::fprintf(stderr, "settings store: %s\n", written.error().c_str());
    store.dirty = false;
  }
}

}  // namespace veloxa::shell
