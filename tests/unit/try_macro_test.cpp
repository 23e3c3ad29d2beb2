// TRY hands the first failure on; a TRY inside another's expression must build under the
// project's warnings (-Wshadow with -Werror) and still stop at the inner failure.
#include <gtest/gtest.h>

#include "core/result.h"

namespace veloxa {
namespace {

Result<int> parse(bool ok, int value) {
  if (!ok) return AppError(ErrorCode::InvalidFps, "parse");
  return value;
}

Result<int> doubled(int value, bool ok) {
  if (!ok) return AppError(ErrorCode::Io, "double");
  return value * 2;
}

Result<int> parse_then_double(bool parse_ok, bool double_ok) {
  return TRY(doubled(TRY(parse(parse_ok, 21)), double_ok));
}

TEST(TryMacroTest, a_try_inside_another_yields_the_value_or_the_first_failure) {
  EXPECT_EQ(parse_then_double(true, true).value(), 42);
  EXPECT_EQ(parse_then_double(false, true).error().details, "parse");
  EXPECT_EQ(parse_then_double(true, false).error().details, "double");
  EXPECT_EQ(parse_then_double(false, false).error().details, "parse");
}

}  // namespace
}  // namespace veloxa
