/*
 * Maps listener ids to event names under one mutex, so calls from any thread see one map. Ids
 * count up from 1, and clear keeps the counter, so ids handed out later differ from cleared ones.
 */
#include "shell/event_registry.h"

#include <algorithm>

namespace veloxa::shell {

std::uint32_t EventRegistry::listen(std::string event) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  listeners_.emplace(id, std::move(event));
  return id;
}

bool EventRegistry::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  const auto it = listeners_.find(id);
  // The name must match as well: id 3 listening to "b" stays when asked to unlisten "a".
  if (it == listeners_.end() || it->second != event) return false;
  listeners_.erase(it);
  return true;
}

bool EventRegistry::has_listener(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& entry) { return entry.second == event; });
}

void EventRegistry::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

}  // namespace veloxa::shell
