/*
 * Tests natural_compare, a weak ordering of names that folds case and compares runs of digits by
 * value, and sort_by_natural_name, which orders VideoFile records by their name with that
 * comparison.
 */
#include <gtest/gtest.h>

#include "core/records.h"
#include "engine/natural_compare.h"

namespace veloxa::engine {
namespace {

// Maps the ordering to -1, 0 or 1 so that cases can hold plain integers and a swapped pair can be
// checked by negation.
int sign(std::weak_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

TEST(NaturalCompareTest, orders_pairs_as_the_listing_expects) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"Clip1.mp4", "clip2.mp4", -1},
      {"clip2.mp4", "clip10.mp4", -1},
      {"video 007.mp4", "video 7.mp4", 0},
      {"a-1.mp4", "a1.mp4", -1},   // "-" sorts below a digit
      {"a1.mp4", "a_1.mp4", -1},   // "_" sorts above a digit
      {"ABC", "abc", 0},
      {"abc", "abcd", -1},
      {"", "", 0},
      {"", "a", -1},
      {"a2b10", "a2b9", 1},
      {"zz", "\xC3\xA9", -1},                    // é is above every ASCII letter
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82", 0},  // ΣΣ lower-cases to σς
      {"99999999999999999999", "100000000000000000000", -1},  // beyond 64 bits, still by value
      {"x18446744073709551615", "x18446744073709551616", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(natural_compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    // Every pair is also checked reversed, so the ordering must be antisymmetric.
    EXPECT_EQ(sign(natural_compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(NaturalCompareTest, sort_is_stable_for_names_that_compare_equal) {
  // "video 7.mp4" and "video 007.mp4" compare equal, so they must keep their input order, 2 before
  // 4.
  std::vector<VideoFile> files = {{"/p/1", "clip10.mp4", 1}, {"/p/2", "video 7.mp4", 2}, {"/p/3", "Clip1.mp4", 3},
                                  {"/p/4", "video 007.mp4", 4}, {"/p/5", "clip2.mp4", 5}};
  sort_by_natural_name(files);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Clip1.mp4", "clip2.mp4", "clip10.mp4", "video 7.mp4", "video 007.mp4"}));
}

}  // namespace
}  // namespace veloxa::engine
