/*
 * Checks the exchange between a map of strings and its bencoded text, in both directions. A
 * dictionary is a "d", then keys and values each written as length, colon and bytes, then an "e".
 * The reader is tried on good and on broken texts, the writer on exact output, and finally both
 * together on maps that have to come back equal.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/CollectionUtils.h"

namespace {

using Map = std::map<std::string, std::string>;

TEST(CollectionUtilsTest, ParsesWellFormedDictionaries) {
  // Lengths decide where data ends, never the bytes themselves. In "d4:d:e13:1:ee" the key is the
  // four bytes "d:e1", then "3:" starts the value "1:e", and the last "e" closes the dictionary.
  struct Case {
    const char* name;
    std::string text;
    Map expected;
  } cases[] = {
      {"empty", "de", {}},
      {"one entry", "d3:abc3:xyze", {{"abc", "xyz"}}},
      {"explicit empty key and value", "d0:0:e", {{"", ""}}},
      {"omitted lengths count as zero", "d::e", {{"", ""}}},
      {"leading zeros", "d003:abc03:xyze", {{"abc", "xyz"}}},
      {"first occurrence wins", "d1:a1:b1:a1:ce", {{"a", "b"}}},
      {"delimiters inside data", "d4:d:e13:1:ee", {{"d:e1", "1:e"}}},
      {"zero bytes inside data",
       std::string("d3:a\0b1:\0e", 10),
       {{std::string("a\0b", 3), std::string(1, '\0')}}},
      {"two entries", "d1:b1:21:a1:1e", {{"a", "1"}, {"b", "2"}}},
  };
  for (const auto& c : cases) {
    // The entry put in beforehand has to be gone afterwards, so the reader replaces the map and
    // does not add to it.
    Map map{{"stale", "entry"}};
    EXPECT_TRUE(CollectionUtils::BencodedDictionaryToMap(c.text, map)) << c.name;
    EXPECT_EQ(map, c.expected) << c.name;
  }
}

TEST(CollectionUtilsTest, RefusesEveryMalformedFormAndKeepsEntriesReadBefore) {
  // A refusal keeps the entries completed before the fault. In "d3:abc2:xyze" the value "xy" is
  // stored and the "z" after it stops the reading. In "d3:abc4:xyze" the value would swallow the
  // final "e", and nothing is stored. The length 18446744073709551617 is 2 to the power of 64 plus
  // 1, so unchecked 64-bit arithmetic would take it for 1 and read the key "a".
  struct Case {
    const char* name;
    std::string text;
    Map partial;
  } cases[] = {
      {"empty text", "", {}},
      {"just d", "d", {}},
      {"just e", "e", {}},
      {"missing d", "3:abc3:xyze", {}},
      {"missing final e", "d3:abc3:xyz", {}},
      {"value shorter than its length", "d3:abc2:xyze", {{"abc", "xy"}}},
      {"value runs into the final e", "d3:abc4:xyze", {}},
      {"value runs past the end", "d3:abc9:xyze", {}},
      {"key runs past the end", "d9:abce", {}},
      {"key without a value", "d3:abce", {}},
      {"missing colon after key length", "d3abc3:xyze", {}},
      {"missing colon after value length", "d3:abc3xyze", {}},
      {"other type where a length belongs", "d1:ai42ee", {}},
      {"list where a length belongs", "d1:al1:xee", {}},
      {"trailing garbage after an entry", "d1:a1:bxe", {{"a", "b"}}},
      {"negative length", "d-1:ae", {}},
      {"length beyond any size", "d99999999999999999999999999:ae", {}},
      {"length wraps to a small number", "d18446744073709551617:ae", {}},
      {"second entry broken", "d1:a1:b1:c5:de", {{"a", "b"}}},
  };
  for (const auto& c : cases) {
    Map map{{"stale", "entry"}};
    EXPECT_FALSE(CollectionUtils::BencodedDictionaryToMap(c.text, map)) << c.name;
    EXPECT_EQ(map, c.partial) << c.name;
  }
}

TEST(CollectionUtilsTest, WritesInKeyOrderAndRoundTrips) {
  std::string text = "stale";
  EXPECT_TRUE(CollectionUtils::MapToBencodedDictionary({}, text));
  EXPECT_EQ(text, "de");
  EXPECT_TRUE(CollectionUtils::MapToBencodedDictionary({{"b", "2"}, {"a", "xyz"}}, text));
  // The entries were given as b, a and are written as a, b, since the map sorts them.
  EXPECT_EQ(text, "d1:a3:xyz1:b1:2e");

  // Strings with zero bytes are built with an explicit length, because a plain literal would end
  // at the first zero.
  const Map maps[] = {
      {},
      {{"", ""}},
      {{"key", "value"}, {"sessionID", "0123456789abcdef0123456789abcde"}},
      {{"d", "e"}, {"e", "d"}, {"1:", ":1"}, {"10:", "de"}},
      {{std::string("nul\0key", 7), std::string("\0\0", 2)}, {"\xff\xfe", "caf\xc3\xa9"}},
      {{"long", std::string(5000, 'x')}, {std::string(300, 'k'), "v"}},
  };
  for (const auto& map : maps) {
    std::string written;
    ASSERT_TRUE(CollectionUtils::MapToBencodedDictionary(map, written));
    Map read;
    // Messages show at most 60 bytes, which keeps the 5000-byte value out of a failure report.
    EXPECT_TRUE(CollectionUtils::BencodedDictionaryToMap(written, read)) << written.substr(0, 60);
    EXPECT_EQ(read, map) << written.substr(0, 60);
  }
}

}  // namespace
