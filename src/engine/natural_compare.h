#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace veloxa::engine {

// Natural name order: letter case ignored (full Unicode lower-casing), runs of ASCII
// digits compared by value ("007" equals "7"), every other character by code point.
std::weak_ordering natural_compare(std::string_view a, std::string_view b);

// The lower-cased code points that natural_compare works on; computing them once per
// name makes sorting cheap.
std::u32string natural_key(std::string_view name);
std::weak_ordering compare_natural_keys(std::u32string_view a, std::u32string_view b);

// Stable sort of a listing by natural_compare of the names.
void sort_by_natural_name(std::vector<VideoFile>& files);

}  // namespace veloxa::engine
