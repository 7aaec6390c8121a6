/*
 * Checks strict UTF-8 handling: the length of the first sequence, validity, repair with
 * replacement characters and conversion to UTF-16. One table runs the same inputs through all four
 * functions so that they cannot disagree on what is valid. A second, shorter table states validity
 * directly, independent of the repair function.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/TextConversion.h"

namespace {

// The edges of strict UTF-8, where a lenient decoder reads an overlong form,
// a surrogate or a value past U+10FFFF as a character.
TEST(TextConversionTest, StrictUtf8AndOneReplacementPerBadByte) {
  // U+FFFD in UTF-8, the three bytes that stand in for each bad byte.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string text;
    size_t firstLength;  // of the sequence at the start
    std::string valid;   // ToValidUtf8
  } cases[] = {
      {"ASCII and NUL", std::string("a\0", 2), 1, std::string("a\0", 2)},
      {"lowest two-byte", "\xC2\x80", 2, "\xC2\x80"},
      {"overlong two-byte", "\xC1\xBF", 0, r + r},
      {"lowest three-byte", "\xE0\xA0\x80", 3, "\xE0\xA0\x80"},
      {"overlong three-byte", "\xE0\x9F\xBF", 0, r + r + r},
      {"last before the surrogates", "\xED\x9F\xBF", 3, "\xED\x9F\xBF"},
      {"surrogate", "\xED\xA0\x80", 0, r + r + r},
      {"lowest four-byte", "\xF0\x90\x80\x80", 4, "\xF0\x90\x80\x80"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0, r + r + r + r},
      {"highest", "\xF4\x8F\xBF\xBF", 4, "\xF4\x8F\xBF\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, r + r + r + r},
      {"lead byte F5", "\xF5\x80", 0, r + r},
      {"truncated before a quote", "\xE2\x82\"", 0, r + r + "\""},
      {"stray continuation",
       "\x80"
       "a",
       0, r + "a"},
      {"empty", "", 0, ""},
  };
  // Text is valid exactly when repair leaves it unchanged, so one column serves three checks. For
  // example E0 9F BF would decode to U+07FF, which fits in two bytes; its length is 0, it becomes
  // three replacements, and it has no UTF-16 form.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8SequenceLength(c.text), c.firstLength) << c.name;
    EXPECT_EQ(platform::ToValidUtf8(c.text), c.valid) << c.name;
    EXPECT_EQ(platform::IsValidUtf8(c.text), c.valid == c.text) << c.name;
    EXPECT_EQ(platform::Utf8ToUtf16(c.text).has_value(), c.valid == c.text) << c.name;
  }
}

TEST(TextConversionTest, Utf8CheckRefusesOverlongSurrogateAndTruncatedForms) {
  struct Case {
    std::string text;
    bool valid;
  } const cases[] = {{"ascii", true},     {"\xC3\xA9", true},         {"\xF0\x9F\x98\x80", true},
                     {"\xC0\xAF", false}, {"\xED\xA0\x80", false},    {"\xE2\x82", false},
                     {"\x80", false},     {"\xF4\x90\x80\x80", false}};
  // C0 AF is an overlong slash, ED A0 80 is the surrogate U+D800, and F4 90 80 80 would be
  // 0x110000, one past the highest code point.
  for (auto const& c : cases)
    EXPECT_EQ(platform::IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

}  // namespace
