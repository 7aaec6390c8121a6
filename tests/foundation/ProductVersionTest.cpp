/*
 * Checks, by tables of cases, how version texts become four numbers and how two versions are
 * ordered. The comparison test parses its inputs first and so relies on the rules of the parsing
 * test.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "foundation/ProductVersion.h"

namespace {

std::array<int, 4> FieldsOf(const ProductVersion& version) {
  return {version.fields[0], version.fields[1], version.fields[2], version.fields[3]};
}

TEST(ProductVersionTest, ParsesPiecesBetweenDotsAndCommas) {
  struct Case {
    std::string text;
    bool ok;
    std::array<int, 4> fields;
  };
  // A piece counts up to its first non-digit, so "4a" gives 4 and "x" gives 0. Empty and absent
  // pieces are 0 and a fifth is ignored. Empty text alone is refused.
  const Case cases[] = {
      {"1.2.3.4", true, {1, 2, 3, 4}},   {"1.2.3.4.5", true, {1, 2, 3, 4}},
      {"9,0,1", true, {9, 0, 1, 0}},     {"1..2", true, {1, 0, 2, 0}},
      {"0.0.76.0", true, {0, 0, 76, 0}}, {"10.4a.x", true, {10, 4, 0, 0}},
      {",5", true, {0, 5, 0, 0}},        {"7", true, {7, 0, 0, 0}},
      {"1.2,3.4", true, {1, 2, 3, 4}},   {"-1.2", true, {-1, 2, 0, 0}},
      {"abc", true, {0, 0, 0, 0}},       {"", false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ProductVersion version;
    version.fields[0] = version.fields[3] = 99;  // must be cleared whatever the text
    EXPECT_EQ(ProductVersion::InitializeFromVersionString(c.text, version), c.ok)
        << '"' << c.text << '"';
    EXPECT_EQ(FieldsOf(version), c.fields) << '"' << c.text << '"';
  }
}

TEST(ProductVersionTest, FirstDifferingFieldDecides) {
  struct Case {
    const char* left;
    const char* right;
    int result;
  };
  // Fields compare as numbers: "1.10" is above "1.9" although it sorts lower as text. Each pair is
  // also compared the other way round, which must flip the sign.
  const Case cases[] = {
      {"1.0.0.0", "0.9.9.9", 1}, {"0.9.9.9", "1.0.0.0", -1},   {"1.2.3.4", "1.2.3.4", 0},
      {"0.0.76", "0.0.76.0", 0}, {"0.0.75.9", "0.0.76.0", -1}, {"0.0.76.1", "0.0.76.0", 1},
      {"9,0,1", "9.0.1.0", 0},   {"1.10", "1.9", 1},           {"-1", "0", -1},
  };
  for (const Case& c : cases) {
    ProductVersion left, right;
    ASSERT_TRUE(ProductVersion::InitializeFromVersionString(c.left, left));
    ASSERT_TRUE(ProductVersion::InitializeFromVersionString(c.right, right));
    EXPECT_EQ(left.compare(right), c.result) << c.left << " against " << c.right;
    EXPECT_EQ(right.compare(left), -c.result) << c.right << " against " << c.left;
  }
}

}  // namespace
