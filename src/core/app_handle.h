#pragma once

#include <filesystem>
#include <stop_token>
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

// What the host hands to every command: event emission, the application's folders and
// the program's end.
struct AppHandle {
  EventSink* events = nullptr;
  std::filesystem::path resource_dir;  // holds binaries/ and licenses/
  std::filesystem::path app_data_dir;  // per-user data: log, settings.json
  // Fires when the program ends, so that work which nothing else stops (picture
  // renders) does not hold the shutdown; never fires when the host gives none.
  std::stop_token ending;

  // Emits an event; a failed delivery is an Io error.
  [[nodiscard]] Status<> emit(std::string_view event, const Json& payload) const;
};

}  // namespace veloxa
