/*
 * Checks the optional-based conversions between UTF-16 and UTF-8 strings: one returns false and
 * leaves its output alone on failure, the other returns nullopt. Both stop at the first NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/NSStringConversion.h"

namespace {

TEST(NSStringConversionTest, ToUTF8) {
  std::string out = "unchanged";
  EXPECT_FALSE(NSStringToUTF8StdString(std::nullopt, out));
  EXPECT_EQ(out, "unchanged");
  EXPECT_FALSE(NSStringToUTF8StdString(std::u16string(1, char16_t(0xD800)), out));
  EXPECT_EQ(out, "unchanged");

  ASSERT_TRUE(NSStringToUTF8StdString(u"Gr\u00fc\u00dfe \U0001F600", out));
  EXPECT_EQ(out,
            "Gr\xc3\xbc\xc3\x9f"
            "e \xf0\x9f\x98\x80");
  ASSERT_TRUE(NSStringToUTF8StdString(std::u16string(u"ab\0cd", 5), out));
  EXPECT_EQ(out, "ab");  // ends at the first NUL
  ASSERT_TRUE(NSStringToUTF8StdString(u"", out));
  EXPECT_EQ(out, "");
}

TEST(NSStringConversionTest, FromUTF8) {
  EXPECT_EQ(UTF8StdStringToNSString("Gr\xc3\xbc\xc3\x9f"
                                    "e \xf0\x9f\x98\x80"),
            u"Gr\u00fc\u00dfe \U0001F600");
  // The 0xFF would be refused if it were reached, so this result shows that bytes after the NUL
  // are not examined.
  EXPECT_EQ(UTF8StdStringToNSString(std::string("ab\0\xff", 4)), u"ab");
  EXPECT_EQ(UTF8StdStringToNSString("bad \xff byte"), std::nullopt);
  EXPECT_EQ(UTF8StdStringToNSString("\xc0\xaf"), std::nullopt);  // overlong form
  // Empty text is a valid result, distinct from nullopt.
  EXPECT_EQ(UTF8StdStringToNSString(""), u"");
}

}  // namespace
