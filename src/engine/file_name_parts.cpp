/*
 * Splits a name at its last dot; ".." and names whose only dot is the first character stay whole,
 * with no extension.
 */
#include "engine/file_name_parts.h"

namespace veloxa::engine {

FileNameParts split_file_name(std::string_view name) {
  if (name == "..") return {name, std::nullopt};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace veloxa::engine
