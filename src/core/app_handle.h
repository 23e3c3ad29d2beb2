#pragma once

#include <filesystem>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace veloxa {

// Receives the events that commands emit; the host delivers them to the page.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Returns false when the event could not be delivered.
  virtual bool emit(std::string_view event, const Json& payload) = 0;
};

// What the host hands to every command: event emission and the application's folders.
struct AppHandle {
  EventSink* events = nullptr;
  std::filesystem::path resource_dir;  // holds binaries/ and licenses/
  std::filesystem::path app_data_dir;  // per-user data: log, settings.json

  // Emits an event; a failed delivery is an Io error.
  [[nodiscard]] Status<> emit(std::string_view event, const Json& payload) const;
};

}  // namespace veloxa
