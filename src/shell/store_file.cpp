/*
 * Reads and writes one store file as a JSON object, through the platform's file helpers that stay
 * below `folder`.
 */
#include "shell/store_file.h"

#include "core/app_error.h"
#include "platform/file_system.h"

namespace veloxa::shell {

JsonIn read_store_file(const std::filesystem::path& folder, const std::filesystem::path& relative) {
  auto text = platform::read_file_below(folder, relative);
  if (!text) return JsonIn::object();
  auto value = parse_outside_json(text.value());
  // A parse failure and a non-object value both read as an empty object, like a missing file.
  if (!value || !value.value().is_object()) return JsonIn::object();
  return std::move(value).value();
}

Status<std::string> write_store_file(const std::filesystem::path& folder, const std::filesystem::path& relative,
                                     const JsonIn& store) {
  // Indent 2, non-ASCII written as is, and invalid UTF-8 replaced instead of throwing, so bad text
  // in a value cannot make the save fail.
  const std::string text = store.dump(2, ' ', false, JsonIn::error_handler_t::replace);
  auto written = platform::replace_file_below(folder, relative, text);
  if (!written) return "cannot write " + (folder / relative).string() + ": " + os_error_text(written.error());
  return Ok{};
}

}  // namespace veloxa::shell
