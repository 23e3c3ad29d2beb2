#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace veloxa::shell {

// Reads a store file: one JSON object. A missing, unreadable or damaged file (or one
// that holds something other than an object) reads as an empty store.
JsonIn read_store_file(const std::filesystem::path& file);

// Writes the store as indented JSON. The text goes to a temporary file in the same
// folder, which then replaces the file in one rename, so the file is always either the
// old or the new store, never half of one. Creates the folder when missing.
Status<std::string> write_store_file(const std::filesystem::path& file, const JsonIn& store);

}  // namespace veloxa::shell
