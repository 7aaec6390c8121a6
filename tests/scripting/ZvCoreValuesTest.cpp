/*
 * Checks the value types that pass between native code and scripts, and the text conversion at
 * that boundary. Variant conversions are held against script rules, partly by asking the engine
 * itself for the expected text. The EngineText tests cover both directions: native text is strict
 * UTF-8, while the engine's form writes a character beyond U+FFFF as two surrogates of three bytes
 * each.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ScriptTestSupport.h"
#include "scripting/EngineText.h"

using scripttest::Str;
using scripttest::Text;

namespace {

// Native text forms must equal the script's own String(x), since native code
// turns arguments into text with doToString.
TEST(ZvCoreValues, NumberTextMatchesTheScriptsOwn) {
  auto engine = scripttest::NewEngine();
  char const* numbers[] = {"0",
                           "-0",
                           "3",
                           "-3",
                           "1.5",
                           "0.1",
                           "1/3",
                           "123456789012",
                           "4294967295",
                           "1e21",
                           "1e20",
                           "123e-20",
                           "0.000001",
                           "1e-7",
                           "-2.5e-9",
                           "NaN",
                           "1/0",
                           "-1/0",
                           "2**53",
                           "Number.MAX_VALUE",
                           "Number.MIN_VALUE"};
  // Each expression is evaluated twice, once to a number that native code converts and once inside
  // String(), and the two texts must match. This covers the switch to exponents, such as 1e20
  // against 1e21, and the sign of -0.
  for (char const* expression : numbers) {
    ZvCore::Variant value;
    engine->eval(Str(expression), value);
    ASSERT_TRUE(engine->isSuccess()) << expression;
    value.doToString(10);
    EXPECT_EQ(Text(value.getString()),
              scripttest::Eval(*engine, std::string("String(") + expression + ")"))
        << expression;
  }
}

TEST(ZvCoreValues, ConversionsFollowScriptRules) {
  ZvCore::Variant v;
  EXPECT_EQ(v.getType(), ZvCore::Variant::kUndefined);
  v.doToString(10);
  EXPECT_EQ(Text(v.getString()), "undefined");

  struct IntegerCase {
    double value;
    int32_t expected;
  } integers[] = {{3.9, 3}, {-3.9, -3}, {4294967295.0, -1}, {2147483648.0, -2147483648}, {NAN, 0}};
  for (auto c : integers) {
    v.setDouble(c.value);
    EXPECT_EQ(v.getInteger(), c.expected) << c.value;
  }
  struct TextCase {
    char const* text;
    int32_t integer;
    bool truth;
  } texts[] = {
      {"12", 12, true}, {" 7 ", 7, true}, {"", 0, false}, {"abc", 0, true}, {"0x10", 16, true}};
  // The number and the truth value are separate rules. "abc" is no number and gives 0, yet it is
  // true because it is not empty.
  for (auto c : texts) {
    v.setString(Str(c.text));
    EXPECT_EQ(v.getInteger(), c.integer) << c.text;
    EXPECT_EQ(v.getBool(), c.truth) << c.text;
  }
  // The unsigned overload must keep the value; going through a signed integer would give -1.
  v.setInteger(uint32_t(4294967295u));
  EXPECT_EQ(v.getDouble(), 4294967295.0);
  v.setBool(true);
  v.doToString(10);
  EXPECT_EQ(Text(v.getString()), "true");

  ZvCore::Array inner;
  inner.append(Str("x"));
  ZvCore::Array outer;
  outer.append(inner);
  outer.append(inner);
  EXPECT_EQ(outer.getCount(), 2u);  // arrays are appended as nested elements
  v.setArray(outer);
  EXPECT_EQ(v.getArray()->getCount(), 2u);
  v.doToString(10);
  // Nested arrays are joined with commas at each level, as a script does.
  EXPECT_EQ(Text(v.getString()), "x,x");
  // doToString converts in place, so the variant now holds a string and its array is gone.
  EXPECT_EQ(v.getArray(), nullptr);
}

TEST(ZvCoreValues, StringsKeepEmbeddedNulOnlyWhenGivenALength) {
  std::string withNul("a\0b", 3);
  EXPECT_EQ(ZvCore::String(withNul.data(), withNul.size(), ZvCore::Encoder::getUtf8())
                .getEncodedLength(ZvCore::Encoder::getUtf8()),
            3u);
  // Without a length the text ends at the first NUL, leaving only "a".
  EXPECT_EQ(ZvCore::String(withNul.data(), ZvCore::Encoder::getUtf8())
                .getEncodedLength(ZvCore::Encoder::getUtf8()),
            1u);
}

TEST(EngineText, ConvertsBetweenUtf8AndTheEnginesForm) {
  struct Case {
    char const* name;
    std::string utf8;
    std::string engine;
  } cases[] = {
      {"ascii", "plain", "plain"},
      {"two-byte", "\xC3\xA9", "\xC3\xA9"},
      {"non-BMP", "a\xF0\x9F\x98\x80z", "a\xED\xA0\xBD\xED\xB8\x80z"},
      {"highest", "\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},
      {"nul kept", std::string("x\0y", 3), std::string("x\0y", 3)},
  };
  // In the non-BMP case U+1F600 is the pair D83D DE00, written as ED A0 BD and ED B8 80; coming
  // back, the pair must join into the four bytes F0 9F 98 80.
  for (auto const& c : cases) {
    EXPECT_EQ(scripting::ToEngineText(c.utf8.data(), c.utf8.size()), c.engine) << c.name;
    EXPECT_EQ(scripting::FromEngineText(c.engine.data(), c.engine.size()), c.utf8) << c.name;
  }
  // A high surrogate with no partner is one unit of the engine's form, so its three bytes give a
  // single replacement, not three.
  std::string lone = "\xED\xA0\xBD!";
  EXPECT_EQ(scripting::FromEngineText(lone.data(), lone.size()), "\xEF\xBF\xBD!");
}

// The engine decodes malformed text leniently (C0 A7 reads as a quote), so
// neither direction may hand on anything but strict UTF-8: each bad byte
// becomes one U+FFFD and the bytes after it are kept.
TEST(EngineText, MalformedBytesBecomeOneReplacementEachInBothDirections) {
  std::string const r = "\xEF\xBF\xBD";
  struct Case {
    char const* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"overlong quote",
       "a\xC0\xA7"
       "b",
       "a" + r + r + "b"},
      {"latin-1 before a quote", "caf\xE9\"}", "caf" + r + "\"}"},
      {"truncated four-byte", "\xF0\x9F", r + r},
      {"stray continuation", "\x80x", r + "x"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"overlong three-byte", "\xE0\x80\xA7", r + r + r},
      {"byte FF", "\xFF'", r + "'"},
  };
  // None of these inputs contains an encoded surrogate, the one thing the two directions treat
  // differently, so one expected value serves both.
  for (auto const& c : cases) {
    EXPECT_EQ(scripting::ToEngineText(c.in.data(), c.in.size()), c.out) << c.name;
    EXPECT_EQ(scripting::FromEngineText(c.in.data(), c.in.size()), c.out) << c.name;
  }
  // A surrogate written out in UTF-8 is not UTF-8 on the way in.
  std::string surrogate = "\xED\xA0\xBD\xED\xB8\x80";
  // FromEngineText would join these six bytes into U+1F600, but ToEngineText counts each as bad
  // and gives six replacements.
  EXPECT_EQ(scripting::ToEngineText(surrogate.data(), surrogate.size()), r + r + r + r + r + r);
}

}  // namespace
