#include "core/json.h"

#include <charconv>
#include <cmath>

namespace veloxa {

Json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The double nearest the float's shortest decimal dumps as that same decimal. Read
  // back with from_chars: strtod follows LC_NUMERIC, which the window's toolkit sets
  // from the user's locale (a decimal comma would cut 45.5 to 45).
  char buf[64];
  const auto written = std::to_chars(buf, buf + sizeof buf, value);
  double nearest = 0.0;
  (void)std::from_chars(buf, written.ptr, nearest);
  return nearest;
}

std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace veloxa
