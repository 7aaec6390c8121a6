/*
 * Checks the MD5 class and its one-call function against known digests and against each other.
 * Digests are compared as lowercase hex text made by Hex. The fixed vectors establish that one
 * call is right, and the piecewise test then uses that call as its reference for input fed in
 * parts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/MD5.h"

namespace {

// Writes the high half of each byte first, so 0xD4 becomes "d4". The unsigned type keeps the shift
// from giving a negative index.
std::string Hex(const velto::md5_t::digest_t& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

std::string HexOf(const std::string& text) { return Hex(velto::md5(text.data(), text.size())); }

TEST(MD5Test, GivesTheDigestsOfTheRfcTestSuite) {
  struct Case {
    const char* input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexOf(c.input), c.digest) << "input \"" << c.input << '"';
}

TEST(MD5Test, AMillionBytesGiveTheKnownDigest) {
  // A million bytes are exactly 15625 blocks of 64, so the padding falls into a block of its own.
  const std::string input(1000000, 'a');
  EXPECT_EQ(HexOf(input), "7707d6ae4e027c70eea2a935c2296f21");
}

// Lengths around the 56-byte padding boundary and the 64-byte block, fed in
// pieces of every size, must give what one call gives.
TEST(MD5Test, PiecewiseUpdatesEqualOneShot) {
  // Padding needs one byte and an 8-byte length: 55 + 9 = 64 just fits one block, while 56 needs a
  // second. 119 and 120 are the same pair one block later.
  for (size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
    std::string input;
    // The byte values repeat only after 256 steps, so within 200 bytes a swapped or repeated piece
    // changes the input.
    for (size_t i = 0; i < length; ++i) input.push_back(static_cast<char>(i * 7 + 3));
    const std::string expected = HexOf(input);
    for (size_t piece : {1u, 3u, 17u, 63u, 64u, 65u}) {
      velto::md5_t digest;
      for (size_t at = 0; at < length; at += piece) {
        // The last piece may be short: 200 bytes in pieces of 17 end with one of 13.
        digest.update(input.data() + at, std::min(piece, length - at));
        // An empty update between pieces must leave the state alone. For length 0 the loop never
        // runs, and final() is called on a fresh object.
        digest.update(input.data(), 0);
      }
      EXPECT_EQ(Hex(digest.final()), expected) << "length " << length << ", pieces of " << piece;
    }
  }
}

TEST(MD5Test, FinalResetsForTheNextDigest) {
  velto::md5_t digest;
  digest.update("abc", 3);
  EXPECT_EQ(Hex(digest.final()), "900150983cd24fb0d6963f7d28e17f72");
  // Nothing was added since the last final(), so this is the digest of empty input; leftover state
  // from "abc" would show here.
  EXPECT_EQ(Hex(digest.final()), "d41d8cd98f00b204e9800998ecf8427e");
  digest.update("a", 1);
  EXPECT_EQ(Hex(digest.final()), "0cc175b9c0f1b6a831c399e269772661");

  digest.update("junk", 4);
  // Discards input that was never finished, with the same result as a new object.
  digest.reset();
  EXPECT_EQ(Hex(digest.final()), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
