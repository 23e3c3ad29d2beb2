#include "core/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace veloxa {

Json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The double nearest the float's shortest decimal dumps as that same decimal.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace veloxa
