#include <gtest/gtest.h>

#include "services/thumbnail_service.h"

namespace veloxa::services {
namespace {

TEST(ThumbnailDataUrlTest, is_data_then_mime_then_base64_of_the_bytes) {
  EXPECT_EQ(thumbnail_data_url("image/png", "ab"), "data:image/png;base64,YWI=");
  EXPECT_EQ(thumbnail_data_url("", "abc"), "data:;base64,YWJj");
}

TEST(ThumbnailDataUrlTest, encodes_at_most_ten_mebibytes) {
  ASSERT_EQ(kMaxThumbnailBytes, 10u * 1024 * 1024);
  // 10 MiB is one byte more than a multiple of three: the cut input ends in one "x".
  const std::string longer = std::string(kMaxThumbnailBytes, 'x') + "tail";
  const auto url = thumbnail_data_url("image/png", longer);
  const std::string prefix = "data:image/png;base64,";
  EXPECT_EQ(url.size(), prefix.size() + (kMaxThumbnailBytes + 2) / 3 * 4);
  EXPECT_TRUE(url.ends_with("eHh4eA==")) << url.substr(url.size() - 8);
}

}  // namespace
}  // namespace veloxa::services
