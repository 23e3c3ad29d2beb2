#include "shell/emit_script.h"

namespace veloxa::shell {

std::string json_for_script(const Json& value) {
  const std::string text = dump_json(value);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+2028 is E2 80 A8, U+2029 is E2 80 A9 in UTF-8; in JSON they only occur in strings.
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string emit_script(std::string_view event, const Json& payload) {
  return "window.__veloxaEmit && window.__veloxaEmit(" + json_for_script(Json(std::string(event))) + ", " +
         json_for_script(payload) + ");";
}

}  // namespace veloxa::shell
