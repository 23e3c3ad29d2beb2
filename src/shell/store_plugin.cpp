/*
 * Keeps the page's key-value stores in memory, each loaded from a file below the application-data
 * folder and known by a numeric resource id. Every store command looks its store up by that id
 * under mutex_. A change bumps the store's version and marks it dirty. A background saver thread
 * writes stores whose auto-save delay has passed, "save" writes at once, and flush_all writes
 * whatever is dirty at shutdown and destruction. File writes run outside mutex_ but one at a time
 * under write_mutex_, and written_version keeps an older snapshot from replacing a newer one on
 * disk.
 */
#include "shell/store_plugin.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/log_path.h"
#include "shell/store_file.h"

namespace veloxa::shell {
namespace {

// Store files live inside the application-data folder: a relative path without ".."
// parts, which neither is the program's own log file there nor passes through it (a
// store "log/x" would make the log a folder, and every later entry would be lost).
// Anything else could make the page read or replace files elsewhere.
std::optional<std::filesystem::path> store_path(const std::string& text) {
  // An empty text or one holding a NUL is refused before it becomes a path.
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  const std::filesystem::path relative(text);
  if (relative.is_absolute() || relative.has_root_name()) return std::nullopt;
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  const auto normal = relative.lexically_normal();
  // After normalizing, "a/./b.json" becomes "a/b.json", while "." and "a/" have no usable file
  // name and are refused.
  if (!normal.has_filename() || normal.filename() == ".") return std::nullopt;
  // Only the first part is compared, so both the log file itself and any path below it, such as
  // "log/x", are refused.
  if (*normal.begin() == engine::kLogFileName) return std::nullopt;
  return normal;
}

std::optional<std::uint32_t> rid_argument(const JsonIn& args) {
  const auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  // Only a JSON integer from 0 to 4294967295 is accepted. A negative, larger or fractional value
  // is refused rather than wrapped.
  if (value < 0 || value > INT64_C(0xffffffff)) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// autoSave: absent or true = the default delay, false = never, a number = that many ms
// (at most kMaxAutoSave: the delay is added to a clock time, which must not overflow).
std::optional<std::chrono::milliseconds> auto_save_option(const JsonIn& options) {
  const auto it = options.find("autoSave");
  if (it == options.end() || it->is_null()) return StorePlugin::kDefaultAutoSave;
  if (it->is_boolean()) return it->get<bool>() ? std::optional(StorePlugin::kDefaultAutoSave) : std::nullopt;
  // Null and true give the default delay, and false gives none. A non-negative integer is clamped
  // to kMaxAutoSave, so a huge number means kMaxAutoSave. Anything else, such as -5, "x" or 1.5,
  // falls back to the default.
  if (it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
    const auto wanted = it->get<std::uint64_t>();
    const auto most = static_cast<std::uint64_t>(StorePlugin::kMaxAutoSave.count());
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(wanted, most)));
  }
  return StorePlugin::kDefaultAutoSave;
}

void report_failed_save(const Status<std::string>& written) {
  if (!written) std::fprintf(stderr, "settings store: %s\n", written.error().c_str());
}

// Top-level keys from the file override the defaults, and defaults missing from the file stay.
// Nested objects are replaced whole, not merged.
JsonIn merged(const JsonIn& defaults, const JsonIn& values) {
  JsonIn result = defaults;
  for (const auto& [key, value] : values.items()) result[key] = value;
  return result;
}

}  // namespace

StorePlugin::StorePlugin(std::filesystem::path folder)
    : folder_(std::move(folder)), saver_([this](std::stop_token stop) { saver_loop(std::move(stop)); }) {}

// The saver is stopped and joined first, so no write of its own is under way. Then every store
// still dirty is written, including those without auto-save.
StorePlugin::~StorePlugin() {
  saver_.request_stop();
  wake_.notify_all();
  if (saver_.joinable()) saver_.join();
  flush_all();
}

// "load" and "get_store" take a path; the listed commands take a rid. Any other name returns false
// and leaves the call for another plugin.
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
  const auto file = store_path(*path_text);
  if (!file) return call.reject("store path must be a relative file name inside the application-data folder: " + *path_text);

  std::lock_guard lock(mutex_);
  // A file already loaded gets its existing rid back, so both loads share one store, and the
  // options of the later load are ignored.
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
  // Rids count up from next_rid_ and are not reused.
  store.values = merged(store.defaults, read_store_file(folder_, store.file));
  const auto rid = next_rid_++;
  stores_.emplace(rid, std::move(store));
  call.resolve(Json(rid));
}

void StorePlugin::get_store(PluginCall& call) {
  const auto* path_text = text_argument(call.args, "path");
  if (path_text == nullptr) return call.reject(bad_argument_text(call, "path", "a store file name"));
  const auto file = store_path(*path_text);
  // A bad path is answered with null, as is one that is not loaded, not with an error.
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
  // A unique_lock, because "save" releases the mutex around the disk write.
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
      // The answer is [value, exists], so a stored null ([null,true]) can be told from a missing
      // key ([null,false]).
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
    // "set" without "value" stores null.
    store.values[*key] = value == call.args.end() ? JsonIn(nullptr) : *value;
    changed(store);
    return call.resolve(nullptr);
  }
  if (cmd == "clear" || cmd == "reset") {
    // "reset" restores the defaults given at load, while "clear" empties everything, defaults
    // included.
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
    store.values = merged(store.defaults, read_store_file(folder_, store.file));
    ++store.version;
    // Unsaved changes are dropped: the store is no longer dirty, so the reloaded content is not
    // written back until it changes again.
    store.dirty = false;
    return call.resolve(nullptr);
  }
  // save
  const PendingWrite pending = take_write(*rid, store);
  lock.unlock();
  auto written = write(pending);
  if (!written) {
    lock.lock();
    // Still unsaved: written again at the next save or at exit.
    if (const auto again = stores_.find(*rid); again != stores_.end()) again->second.dirty = true;
    lock.unlock();
    return call.reject(std::move(written).error());
  }
  call.resolve(nullptr);
}

StorePlugin::PendingWrite StorePlugin::take_write(std::uint32_t rid, Store& store) {
  // Dirty is cleared before writing; a change made during the write sets it again with a higher
  // version, so that change is not lost.
  store.dirty = false;
  return {.rid = rid, .file = store.file, .values = store.values, .version = store.version};
}

Status<std::string> StorePlugin::write(const PendingWrite& pending) {
  // write_mutex_ is always taken before mutex_, and mutex_ is only held briefly inside it, never
  // across the file write.
  std::lock_guard writing(write_mutex_);
  const auto newer_on_disk = [&] {
    std::lock_guard lock(mutex_);
    const auto it = stores_.find(pending.rid);
    return it != stores_.end() && it->second.written_version > pending.version;
  };
  // Two writers may have taken their content in one order and reach the disk in the
  // other; the older content must not replace the newer.
  if (newer_on_disk()) return Ok{};
  auto written = write_store_file(folder_, pending.file, pending.values);
  if (written) {
    std::lock_guard lock(mutex_);
    if (const auto it = stores_.find(pending.rid); it != stores_.end())
      it->second.written_version = std::max(it->second.written_version, pending.version);
  }
  return written;
}

void StorePlugin::changed(Store& store) {
  ++store.version;
  store.dirty = true;
  // Without auto-save the store waits for "save" or flush_all.
  if (!store.auto_save) return;
  store.save_due = Clock::now() + *store.auto_save;
  // changes_ lets a sleeping saver see that a due time may have moved earlier.
  ++changes_;
  wake_.notify_all();
}

// Example: with a 100 ms delay, a "set" at time t makes save_due t+100. The saver wakes on the
// change, sleeps until t+100, takes the snapshot and writes it.
void StorePlugin::saver_loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const auto seen = changes_;
    std::optional<Clock::time_point> next;
    std::vector<PendingWrite> due;
    const auto now = Clock::now();
    for (auto& [rid, store] : stores_) {
      if (!store.dirty || !store.auto_save) continue;
      if (store.save_due <= now) due.push_back(take_write(rid, store));
      else if (!next || store.save_due < *next) next = store.save_due;
    }
    if (!due.empty()) {
      // The page's calls go on while the files are written.
      lock.unlock();
      for (const auto& pending : due) report_failed_save(write(pending));
      lock.lock();
      // The store list is scanned again at once, since more stores may have come due while the
      // files were written.
      continue;
    }
    // Sleep until the next write is due or a change may have moved it.
    const auto changed_since = [&] { return changes_ != seen; };
    // Passing the stop token makes the wait also return when a stop is requested.
    if (next) wake_.wait_until(lock, stop, *next, changed_since);
    else wake_.wait(lock, stop, changed_since);
  }
}

// Snapshots every dirty store under the lock, whether auto-saved or not, then writes them outside
// it. Failures are only printed to stderr, since there is no caller to answer.
void StorePlugin::flush_all() {
  std::vector<PendingWrite> unsaved;
  {
    std::lock_guard lock(mutex_);
    for (auto& [rid, store] : stores_) {
      if (store.dirty) unsaved.push_back(take_write(rid, store));
    }
  }
  for (const auto& pending : unsaved) report_failed_save(write(pending));
}

}  // namespace veloxa::shell
