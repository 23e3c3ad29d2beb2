/*
 * Classifies an output path by the text after its file name's last dot, matched in any ASCII case
 * against the two containers that change the encoding.
 */
#include "engine/output_container.h"

#include "core/unicode_text.h"

namespace veloxa::engine {

OutputContainer output_container(const std::filesystem::path& output) {
  const auto name = output.filename().native();
  const auto dot = name.rfind('.');
  // A name like ".webm" is a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0) return OutputContainer::Other;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (equals_ignoring_ascii_case(extension, "webm")) return OutputContainer::WebM;
  if (equals_ignoring_ascii_case(extension, "avi")) return OutputContainer::Avi;
  return OutputContainer::Other;
}

}  // namespace veloxa::engine
