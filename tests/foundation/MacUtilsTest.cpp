#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/MacUtils.h"

namespace {

TEST(MacUtilsTest, RoundTripsThroughUTF16) {
  const std::string texts[] = {"", "plain", "Grüße", "日本語",
                               "emoji \xF0\x9F\x98\x80 and \xF0\x90\x80\x80"};
  for (const auto& text : texts) {
    std::u16string utf16 = MacUtils::UTF8StdStringCreateCFStringRef(text);
    EXPECT_EQ(MacUtils::CFStringRefToUTF8StdString(utf16), text) << text;
    std::vector<uint16_t> units = MacUtils::UTF8StringToVectorUniChar(text);
    EXPECT_EQ(std::u16string(units.begin(), units.end()), utf16) << text;
  }
  // Outside the Basic Multilingual Plane a character takes two units.
  EXPECT_EQ(MacUtils::UTF8StdStringCreateCFStringRef("\xF0\x9F\x98\x80").size(), 2u);
}

TEST(MacUtilsTest, InvalidUTF8IsRefused) {
  const std::string bad[] = {"\xff", "\xC0\xAF" /* overlong "/" */, "\xED\xA0\x80" /* surrogate */,
                             "\xF4\x90\x80\x80" /* above U+10FFFF */, "abc\xE2\x82" /* cut */};
  for (const auto& text : bad) {
    try {
      MacUtils::UTF8StdStringCreateCFStringRef(text);
      ADD_FAILURE() << "accepted bytes of length " << text.size();
    } catch (std::runtime_error const& e) {
      EXPECT_STREQ(e.what(), "Unable to convert std::string to CFString.");
    }
    EXPECT_THROW(MacUtils::UTF8StringToVectorUniChar(text), std::runtime_error);
  }
}

TEST(MacUtilsTest, ZeroByteCutsTheConversionToUTF16) {
  std::string text("ab\0cd", 5);
  EXPECT_EQ(MacUtils::UTF8StdStringCreateCFStringRef(text), u"ab");
  EXPECT_EQ(MacUtils::UTF8StringToVectorUniChar(text).size(), 2u);
  // Bad bytes after the zero byte are never looked at.
  EXPECT_NO_THROW(MacUtils::UTF8StdStringCreateCFStringRef(std::string("a\0\xff", 3)));
}

TEST(MacUtilsTest, UTF16ToUTF8KeepsZeroUnitsAndRefusesLoneSurrogates) {
  std::u16string withZero(u"a\0b", 3);
  EXPECT_EQ(MacUtils::CFStringRefToUTF8StdString(withZero), std::string("a\0b", 3));
  EXPECT_EQ(MacUtils::CFStringRefToUTF8StdString(u""), "");
  try {
    MacUtils::CFStringRefToUTF8StdString(std::u16string(1, char16_t(0xD800)));
    ADD_FAILURE() << "no exception";
  } catch (std::runtime_error const& e) {
    EXPECT_STREQ(e.what(), "Unable to get length of CFStringRef in conversion to std::string");
  }
}

TEST(MacUtilsTest, POSIXNameToHFSName) {
  std::string hfs;
  EXPECT_TRUE(MacUtils::ConvertPOSIXNameToHFSName("a:b", hfs));
  EXPECT_EQ(hfs, "a/b");
  EXPECT_TRUE(MacUtils::ConvertPOSIXNameToHFSName("::plain", hfs));
  EXPECT_EQ(hfs, "//plain");
}

}  // namespace
