/*
 * Checks the Base64 decoder and encoder against fixed tables, with several iterator types, and by
 * round trips. Decoding writes through an output iterator and reports success in a separate flag,
 * so the tests look at both: bytes of complete groups stay written even when a later group is bad.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "foundation/Base64.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Decoded {
  Bytes bytes;
  bool ok;
};

Decoded Decode(const std::string& text) {
  // Starts as false, so a true result must have been set by the decoder.
  Decoded result{{}, false};
  QRN::Base64Decode(text.begin(), text.end(), std::back_inserter(result.bytes), result.ok);
  return result;
}

TEST(Base64Test, DecodesGroupsAndPadding) {
  struct Case {
    const char* name;
    std::string text;
    Bytes bytes;
    bool ok;
  };
  // In "QQ__" each Q stands for 16 and each underscore counts as 0: the bits 010000 010000 000000
  // 000000 make the bytes 41 00 00. Skipped characters do not count towards a group, but a pad
  // does.
  const Case cases[] = {
      {"empty", "", {}, true},
      {"full group", "QUJD", {0x41, 0x42, 0x43}, true},
      {"two pads", "QQ==", {0x41}, true},
      {"one pad", "QUI=", {0x41, 0x42}, true},
      {"line breaks and blanks skipped", "Q\nU J\r\n\tD\n", {0x41, 0x42, 0x43}, true},
      {"control and high bytes skipped",
       "Q\x01U\x80J\xff"
       "D",
       {0x41, 0x42, 0x43},
       true},
      {"padding does not end decoding", "QQ==QUJD", {0x41, 0x41, 0x42, 0x43}, true},
      {"in-range non-alphabet counts as 0", "QQ__", {0x41, 0x00, 0x00}, true},
      {"all bits", "////", {0xff, 0xff, 0xff}, true},
      {"ends inside a group", "QQ=", {}, false},
      {"ends inside a later group", "QUJDQQ", {0x41, 0x42, 0x43}, false},
      {"pad in first place", "=QQQ", {}, false},
      {"pad in second place", "Q===", {}, false},
      {"pad in third place only", "QQ=Q", {}, false},
      {"bad group keeps earlier groups", "QUJDQQ=QQUJD", {0x41, 0x42, 0x43}, false},
  };
  for (const Case& c : cases) {
    const Decoded decoded = Decode(c.text);
    EXPECT_EQ(decoded.bytes, c.bytes) << c.name;
    EXPECT_EQ(decoded.ok, c.ok) << c.name;
  }
}

// The same text goes through different input and output iterators. One full group and one with two
// pads give 3 + 1 = 4 bytes each time.
TEST(Base64Test, EveryDecoderInstanceAgrees) {
  const std::string text = "QUJD\nQQ==";
  std::string asText;
  bool okText = false;
  QRN::Base64Decode(text.begin(), text.end(), std::back_inserter(asText), okText);
  EXPECT_TRUE(okText);
  EXPECT_EQ(asText, "ABCA");

  const std::string& constText = text;
  Bytes fromConst;
  bool okConst = false;
  QRN::Base64Decode(constText.cbegin(), constText.cend(), std::back_inserter(fromConst), okConst);
  EXPECT_TRUE(okConst);
  EXPECT_EQ(fromConst, (Bytes{0x41, 0x42, 0x43, 0x41}));

  // Writing through a plain pointer returns the position after the last byte.
  unsigned char buffer[8] = {};
  bool okPointer = false;
  unsigned char* past = QRN::Base64Decode(text.begin(), text.end(), buffer, okPointer);
  EXPECT_TRUE(okPointer);
  EXPECT_EQ(past - buffer, 4);
}

TEST(Base64Test, EncodesWithPaddingAndNoLineBreaks) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  // The last row has four bytes: three fill the group "//79", and the single 0x00 left over
  // becomes "AA==".
  const Case cases[] = {
      {{}, ""},
      {{0x41}, "QQ=="},
      {{0x41, 0x42}, "QUI="},
      {{0x41, 0x42, 0x43}, "QUJD"},
      {{0xff, 0xfe, 0xfd, 0x00}, "//79AA=="},
  };
  for (const Case& c : cases) {
    std::string text;
    QRN::Base64Encode(c.bytes.begin(), c.bytes.end(), std::back_inserter(text));
    EXPECT_EQ(text, c.text) << "expected " << c.text;
  }

  // 57 bytes make 19 groups of 4 characters, 76 in all, a common line length at which some
  // encoders would add a break.
  const Bytes long57(57, 0x5a);
  std::string text;
  QRN::Base64Encode(long57.begin(), long57.end(), std::back_inserter(text));
  EXPECT_EQ(text.size(), 76u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

TEST(Base64Test, EveryByteValueSurvivesARoundTrip) {
  // The lengths run from 0 to 259. As 37 leaves 1 when divided by 3, they cover endings with no
  // pad, two pads and one pad.
  for (size_t length = 0; length <= 260; length += 37) {
    Bytes bytes;
    // 131 is odd, so the values repeat only after 256 bytes.
    for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<unsigned char>(i * 131 + 7));
    std::string text;
    QRN::Base64Encode(bytes.begin(), bytes.end(), std::back_inserter(text));
    const Decoded decoded = Decode(text);
    EXPECT_TRUE(decoded.ok) << "length " << length;
    EXPECT_EQ(decoded.bytes, bytes) << "length " << length;
  }
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<unsigned char>(i));
  std::string text;
  QRN::Base64Encode(all.begin(), all.end(), std::back_inserter(text));
  EXPECT_EQ(Decode(text).bytes, all);
}

}  // namespace
