/*
 * Decodes the TIFF made for a volume's icon and checks its structure by hand. The header leads to
 * the directory, the directory fills a tag map, and the map is then checked for size, format and
 * where the pixels lie.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "platform/VolumeIcon.h"

namespace {

uint32_t Read16(std::vector<unsigned char> const& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Read32(std::vector<unsigned char> const& b, size_t at) {
  return Read16(b, at) | Read16(b, at + 2) << 16;
}

// The image must be one that TIFF readers take: a little-endian header, one
// directory with the baseline tags, and the pixels where the directory says.
TEST(VolumeIconTest, IsA32By32RgbaTiff) {
  std::vector<unsigned char> tiff;
  ASSERT_TRUE(platform::VolumeIconTIFF("/", tiff));
  ASSERT_GE(tiff.size(), 8u);
  EXPECT_EQ(std::string(tiff.begin(), tiff.begin() + 4), std::string("II*\0", 4));
  const uint32_t directory = Read32(tiff, 4);
  const uint32_t entries = Read16(tiff, directory);
  std::map<uint32_t, uint32_t> tags;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes each and follow the 2-byte count.
    const size_t at = directory + 2 + i * 12;
    const uint32_t tag = Read16(tiff, at);
    EXPECT_GT(tag, previous) << "tags must ascend";
    previous = tag;
    // A single 16-bit value sits in the first half of the value field; otherwise all four bytes
    // are read, as a value or an offset.
    tags[tag] = Read16(tiff, at + 2) == 3 && Read32(tiff, at + 4) == 1 ? Read16(tiff, at + 8)
                                                                       : Read32(tiff, at + 8);
  }
  EXPECT_EQ(tags[256], 32u);
  EXPECT_EQ(tags[257], 32u);
  EXPECT_EQ(tags[259], 1u);
  EXPECT_EQ(tags[277], 4u);
  EXPECT_EQ(tags[279], 32u * 32u * 4u);
  // The single strip of 4096 bytes must end exactly at the end of the file.
  EXPECT_EQ(tags[273] + tags[279], tiff.size());
  // Four 16-bit depths do not fit in the value field, so tag 258 holds their offset.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Read16(tiff, tags[258] + 2 * i), 8u);

  std::vector<unsigned char> none;
  EXPECT_FALSE(platform::VolumeIconTIFF("", none));
}

}  // namespace
