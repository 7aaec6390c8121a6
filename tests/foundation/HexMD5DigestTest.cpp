/*
 * Checks a key made from the MD5 digest of a range, which may hold characters or whole strings.
 * The key is the usual 32-digit hexadecimal text less its last digit, and empty when the range
 * holds no bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/HexMD5Digest.h"

namespace {

TEST(HexMD5DigestTest, CharactersGiveTheDigestWithoutItsLastDigit) {
  const std::string text = "abc";
  const std::string key = QRN::HexMD5Digest(text.begin(), text.end());
  EXPECT_EQ(key, "900150983cd24fb0d6963f7d28e17f7");
  EXPECT_EQ(key.size(), 31u);

  // The explicit length keeps the leading zero byte, at which a plain C string would end.
  const std::string binary("\x00\xff\x80", 3);
  EXPECT_EQ(QRN::HexMD5Digest(binary.begin(), binary.end()).size(), 31u);
}

TEST(HexMD5DigestTest, StringsAreJoinedWithNothingBetween) {
  // All four ranges spell "abc", so neither the split nor an empty string may affect the key.
  const std::vector<std::vector<std::string>> ranges = {
      {"ab", "c"}, {"a", "bc"}, {"abc"}, {"", "abc", ""}};
  for (const auto& range : ranges) {
    EXPECT_EQ(QRN::HexMD5Digest(range.begin(), range.end()), "900150983cd24fb0d6963f7d28e17f7")
        << "range of " << range.size() << " strings";
  }
}

TEST(HexMD5DigestTest, NothingToDigestGivesTheEmptyString) {
  const std::vector<std::string> none;
  const std::vector<std::string> empties = {"", ""};
  const std::string noText;
  EXPECT_EQ(QRN::HexMD5Digest(none.begin(), none.end()), "");
  EXPECT_EQ(QRN::HexMD5Digest(empties.begin(), empties.end()), "");
  EXPECT_EQ(QRN::HexMD5Digest(noText.begin(), noText.end()), "");
}

}  // namespace
