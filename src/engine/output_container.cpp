#include "engine/output_container.h"

#include "core/unicode_text.h"

namespace veloxa::engine {

OutputContainer output_container(const std::filesystem::path& output) {
  const auto name = output.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return OutputContainer::Other;
  const bool webm = equals_ignoring_ascii_case(std::string_view(name).substr(dot + 1), "webm");
  return webm ? OutputContainer::WebM : OutputContainer::Other;
}

}  // namespace veloxa::engine
