/*
 * Emits through the event sink; a missing sink or a refused delivery becomes an Io error naming
 * the event.
 */
#include "core/app_handle.h"

namespace veloxa {

Status<> AppHandle::emit(std::string_view event, const Json& payload) const {
  if (events == nullptr || !events->emit(event, payload))
    return io_error_to_app_error("failed to emit event " + std::string(event));
  return Ok{};
}

}  // namespace veloxa
