#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace veloxa::shell {

// The script that hands one event to the page's listeners:
// window.__veloxaEmit("<event>", <payload>). It is built from JSON texts only, so no
// event name or payload can break out of its argument; U+2028 and U+2029 are escaped
// as well, for engines that do not take them raw in script text.
std::string emit_script(std::string_view event, const Json& payload);

// The JSON text as safe script text (the U+2028/U+2029 escaping above).
std::string json_for_script(const Json& value);

}  // namespace veloxa::shell
