#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace veloxa::shell {

// Store files lie below the application-data folder `folder`, named by a relative path
// without ".." parts; no symbolic link below `folder` is followed, so a link planted
// there can neither show a file from elsewhere nor lead a write out of the folder.

// Reads a store file: one JSON object. A missing, unreadable or damaged file (or one
// that holds something other than an object) reads as an empty store.
JsonIn read_store_file(const std::filesystem::path& folder, const std::filesystem::path& relative);

// Writes the store as indented JSON, replacing the file as a whole: the file is always
// either the old or the new store, never half of one, and a failed write leaves no
// temporary file behind. Creates missing folders.
Status<std::string> write_store_file(const std::filesystem::path& folder, const std::filesystem::path& relative,
                                     const JsonIn& store);

}  // namespace veloxa::shell
