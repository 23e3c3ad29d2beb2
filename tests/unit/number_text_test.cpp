/*
 * Tests how core/number_text writes floats and doubles as plain decimals and reads decimal text
 * that lies beyond double's range.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/number_text.h"

namespace veloxa {
namespace {

TEST(NumberTextTest, floats_print_shortest_without_exponent) {
  const std::pair<float, const char*> table[] = {
      {60.0f, "60"}, {29.97f, "29.97"}, {23.976f, "23.976"}, {0.5f, "0.5"}, {1e10f, "10000000000"}, {-1.0f, "-1"}};
  for (const auto& [value, text] : table) EXPECT_EQ(float_text(value), text);
}

TEST(NumberTextTest, reads_too_small_as_zero_and_too_large_as_infinite) {
  // A 1 after 400 zeros lies below the smallest double, so it reads as zero. The negative form
  // compares equal to 0.0 too, since -0.0 == 0.0.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(parse_decimal(tiny), 0.0);
  EXPECT_EQ(parse_decimal("-" + tiny), 0.0);
  EXPECT_EQ(parse_decimal("1e-400"), 0.0);
  EXPECT_EQ(parse_decimal("0.001e-330"), 0.0);
  EXPECT_EQ(parse_decimal("1" + std::string(400, '0')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_decimal(std::string(400, '0') + "1" + std::string(400, '0') + ".5"),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_decimal("1e400"), std::numeric_limits<double>::infinity());
  // An exponent far beyond 64 bits still saturates to infinity or zero instead of failing.
  EXPECT_EQ(parse_decimal("-1e99999999999999999999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_decimal("0.0001e-99999999999999999999"), 0.0);
}

TEST(NumberTextTest, writes_the_shortest_plain_decimal) {
  EXPECT_EQ(double_text(30.0), "30");
  EXPECT_EQ(double_text(30000.0 / 1001.0), "29.97002997002997");
  EXPECT_EQ(double_text(0.0000001), "0.0000001");
  EXPECT_EQ(double_text(static_cast<double>(29.97f)), "29.969999313354492");
  // NaN and infinity are written as "NaN" and "inf".
  EXPECT_EQ(double_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(double_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(double_text(-2.5), "-2.5");
}

}  // namespace
}  // namespace veloxa
