/*
 * Pins down the UTF-8 text helpers with byte-level examples: validation, trimming, counting and
 * slicing by scalar, and lower-casing. Non-ASCII input is mostly spelled as hex escapes, which
 * shows exactly which bytes each helper receives.
 */
#include <gtest/gtest.h>

#include "borvix/common/text.hpp"

using namespace borvix::text;

TEST(Text, Utf8ValidationTable) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},         // emoji
      {"\xC0\xAF", false},                // overlong
      {"\xED\xA0\x80", false},            // surrogate
      {"\xF4\x90\x80\x80", false},        // above U+10FFFF
      {"\xE2\x82", false},                // truncated
      {std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim(" \t\r\n on \r\n"), "on");
  EXPECT_EQ(trim("\xE3\x80\x80x\xC2\xA0"), "x");  // ideographic space, no-break space
  EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("a b"), "a b");
}

TEST(Text, CountsAndSlicesByScalar) {
  // Twelve bytes but eight scalars: the accented letter takes two bytes and the emoji four.
  std::string s = "h\xC3\xA9llo \xF0\x9F\x98\x80!";
  EXPECT_EQ(count_scalars(s), 8u);
  EXPECT_EQ(slice_scalars(s, 1, 1), "\xC3\xA9");
  // Only two scalars remain from index 6, so a count of 5 is cut short rather than refused.
  EXPECT_EQ(slice_scalars(s, 6, 5), "\xF0\x9F\x98\x80!");
  // A start beyond the last scalar gives an empty slice, not an error.
  EXPECT_EQ(slice_scalars(s, 20, 5), "");
  EXPECT_EQ(to_u32(s).size(), 8u);
  EXPECT_EQ(from_u32(to_u32(s)), s);
}

TEST(Text, FullLowerCaseMapping) {
  EXPECT_EQ(to_lower_full("HELLO \xC3\x89T\xC3\x89"), "hello \xC3\xA9t\xC3\xA9");
  // U+0130 (capital I with dot) lowers to "i" + combining dot above: two scalars.
  EXPECT_EQ(to_lower_full("\xC4\xB0"), "i\xCC\x87");
  EXPECT_TRUE(equals_ascii_ci("On", "oN"));
  EXPECT_FALSE(equals_ascii_ci("on", "on "));
}
