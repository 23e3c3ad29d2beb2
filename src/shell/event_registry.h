#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace veloxa::shell {

// The events the page listens to, by listener id. The window asks it whether the page
// waits for the close request before deciding how to close.
class EventRegistry {
 public:
  std::uint32_t listen(std::string event);
  // Returns false when no listener of that id listens to that event.
  bool unlisten(std::string_view event, std::uint32_t id);
  [[nodiscard]] bool has_listener(std::string_view event) const;
  // Forgets every listener: the page that registered them is gone (a new document was
  // loaded, or its web process ended).
  void clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::string> listeners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace veloxa::shell
