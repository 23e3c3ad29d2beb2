#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veloxa::engine {

// Natural name order: letter case ignored (full Unicode lower-casing), runs of ASCII
// digits compared by value ("007" equals "7"), every other character by code point.
std::weak_ordering natural_compare(std::string_view a, std::string_view b);

// The lower-cased code points that natural_compare works on; computing them once per
// name makes sorting cheap.
std::u32string natural_key(std::string_view name);
std::weak_ordering compare_natural_keys(std::u32string_view a, std::u32string_view b);

// Stable sort of a listing by natural_compare of the entries' `name`s.
template <class Named>
void sort_by_natural_name(std::vector<Named>& files) {
  std::vector<std::u32string> keys;
  keys.reserve(files.size());
  for (const auto& f : files) keys.push_back(natural_key(f.name));
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return compare_natural_keys(keys[x], keys[y]) < 0; });
  std::vector<Named> sorted;
  sorted.reserve(files.size());
  for (const std::size_t k : order) sorted.push_back(std::move(files[k]));
  files = std::move(sorted);
}

}  // namespace veloxa::engine
