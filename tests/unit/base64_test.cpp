/*
 * Checks that encode_base64 uses the standard alphabet with '=' padding and writes one unbroken
 * line however long the input.
 */
#include "services/base64.h"

#include <gtest/gtest.h>

namespace veloxa::services {
namespace {

TEST(Base64Test, encodes_with_the_standard_alphabet_and_padding) {
  const std::pair<std::string, std::string> table[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
      {std::string("\x89PNG\r\n\x1a\n", 8), "iVBORw0KGgo="},
  };
  for (const auto& [bytes, text] : table) EXPECT_EQ(encode_base64(bytes), text) << text;
}

TEST(Base64Test, long_input_has_no_line_breaks) {
  const std::string bytes(1000, '\x7f');
  const auto text = encode_base64(bytes);
  // Every three bytes give four characters: 1000 bytes are 333 full groups and one left-over byte,
  // so 334 × 4 = 1336.
  EXPECT_EQ(text.size(), 1336u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace veloxa::services
