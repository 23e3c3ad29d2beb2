#include <gtest/gtest.h>

#include "core/number_text.h"

namespace veloxa {
namespace {

TEST(NumberTextTest, floats_print_shortest_without_exponent) {
  const std::pair<float, const char*> table[] = {
      {60.0f, "60"}, {29.97f, "29.97"}, {23.976f, "23.976"}, {0.5f, "0.5"}, {1e10f, "10000000000"}, {-1.0f, "-1"}};
  for (const auto& [value, text] : table) EXPECT_EQ(float_text(value), text);
}

}  // namespace
}  // namespace veloxa
