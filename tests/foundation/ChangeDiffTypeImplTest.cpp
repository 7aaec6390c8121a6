/*
 * Checks the conversions between text and numbers, one source and target type at a time. Reading
 * is strict: the whole text has to be a number in the range of the target, with no blanks around
 * it. Refusals are seen through the returned flag, which the From helper hands back together with
 * the value.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "foundation/ChangeDiffTypeImpl.h"

namespace {

template <typename To>
struct Parse {
  bool ok;
  To value;
};

// The value starts as To{}, so the result is defined even when the conversion refuses and writes
// nothing.
template <typename To>
Parse<To> From(const std::string& text) {
  Parse<To> result{false, To{}};
  result.ok = QRN::ChangeDiffTypeImpl<std::string, To>::ChangeType(text, result.value);
  return result;
}

TEST(ChangeDiffTypeImplTest, TextToInt) {
  struct Case {
    std::string text;
    bool ok;
    int value;
  };
  // The limits are tested on both sides of the edge: 2147483647 is read, and 2147483648, one more,
  // is refused instead of wrapping. Blanks are refused in front as well, where strtol would skip
  // them.
  const Case cases[] = {
      {"42", true, 42},
      {"-5", true, -5},
      {"+7", true, 7},
      {"0", true, 0},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {" 42", false, 0},
      {"42 ", false, 0},
      {"4x", false, 0},
      {"", false, 0},
      {"\t42", false, 0},
      {"42\n", false, 0},
      {"2147483648", false, 0},
      {"1.5", false, 0},
      {"+", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    const auto parsed = From<int>(c.text);
    EXPECT_EQ(parsed.ok, c.ok) << '"' << c.text << '"';
    // The value is compared only after a success that was expected. What the output holds after a
    // refusal is left open.
    if (c.ok && parsed.ok) {
      EXPECT_EQ(parsed.value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(ChangeDiffTypeImplTest, OnlyOneAndZeroAreFlags) {
  struct Case {
    std::string text;
    bool ok;
    bool value;
  };
  // A flag is exactly one character. "01" and "+1" have the value one and still are refused.
  const Case cases[] = {
      {"1", true, true},       {"0", true, false},   {"true", false, false},
      {"false", false, false}, {"2", false, false},  {"", false, false},
      {" 1", false, false},    {"1 ", false, false}, {"-1", false, false},
      {"01", false, false},    {"+1", false, false}, {"00", false, false},
  };
  for (const Case& c : cases) {
    const auto parsed = From<bool>(c.text);
    EXPECT_EQ(parsed.ok, c.ok) << '"' << c.text << '"';
    if (c.ok && parsed.ok) {
      EXPECT_EQ(parsed.value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(ChangeDiffTypeImplTest, UnsignedTargetsRefuseNegativeAndOversizeTexts) {
  EXPECT_TRUE(From<unsigned int>("8080").ok);
  EXPECT_EQ(From<unsigned int>("8080").value, 8080u);
  EXPECT_EQ(From<unsigned long>("4294967295").value, 4294967295ul);
  EXPECT_TRUE(From<unsigned long>("+16").ok);
  // "-0" is refused for its sign even though its value would fit. strtoul alone would accept a
  // minus sign and wrap the result.
  for (const char* text : {"-1", "-0", " 1", "1x", ""}) {
    EXPECT_FALSE(From<unsigned int>(text).ok) << '"' << text << '"';
    EXPECT_FALSE(From<unsigned long>(text).ok) << '"' << text << '"';
  }
  // This is 2 to the power of 32, one more than a 32-bit unsigned int holds. It is not tried on
  // unsigned long, which is wider on some platforms.
  EXPECT_FALSE(From<unsigned int>("4294967296").ok);
}

TEST(ChangeDiffTypeImplTest, NumbersToText) {
  std::string text;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((QRN::ChangeDiffTypeImpl<int, std::string>::ChangeType(-5, text)));
  EXPECT_EQ(text, "-5");
  EXPECT_TRUE((QRN::ChangeDiffTypeImpl<int, std::string>::ChangeType(1234567, text)));
  EXPECT_EQ(text, "1234567");  // no grouping
  EXPECT_TRUE(
      (QRN::ChangeDiffTypeImpl<unsigned long, std::string>::ChangeType(4294967295ul, text)));
  EXPECT_EQ(text, "4294967295");

  using vuskStatus = int;  // the database's status type is an int
  const vuskStatus status = 13;
  EXPECT_TRUE((QRN::ChangeDiffTypeImpl<vuskStatus, std::string>::ChangeType(status, text)));
  EXPECT_EQ(text, "13");

  // A scoped enumeration does not convert to a number by itself, so the conversion has to go
  // through its underlying value.
  enum class Code { kSome = 7 };
  EXPECT_TRUE((QRN::ChangeDiffTypeImpl<Code, std::string>::ChangeType(Code::kSome, text)));
  EXPECT_EQ(text, "7");
}

}  // namespace
