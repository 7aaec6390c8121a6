/*
 * Builds resource files in memory, serialises them to fork bytes and parses those bytes back. The
 * first test compares the result with the source entry by entry. The second covers an empty map
 * and damaged forks, which must give an error code and leave the destination as it was. Broken
 * inputs are made by cutting or patching a good fork, so each differs from a valid one in a known
 * way.
 */
#include <gtest/gtest.h>

#include "platform/FourCharCode.h"
#include "platform/ResourceFile.h"

namespace {

using platform::FourCharCode;
using platform::Resource;
using platform::ResourceFile;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ResourceFileTest, ResourcesSurviveARoundTripThroughTheForkFormat) {
  ResourceFile file;
  ASSERT_TRUE(file.Add({FourCharCode("alis"), 0, "", 0, Bytes("record")}));
  // The negative id must come back with its sign, and the 3000-byte body gives the fork one entry
  // much larger than its neighbours.
  ASSERT_TRUE(file.Add({FourCharCode("icns"), -16496, "", 0, Bytes(std::string(3000, 'i'))}));
  ASSERT_TRUE(file.Add({FourCharCode("STR "), 128, "greeting", 0x20, Bytes("hello")}));
  ASSERT_TRUE(file.Add({FourCharCode("alis"), 1, "second", 0, {}}));
  // Type and id together form the key: "alis" 0 and "alis" 1 can coexist, but a second "alis" 0 is
  // refused even though its data differs.
  EXPECT_FALSE(file.Add({FourCharCode("alis"), 0, "", 0, Bytes("again")})) << "same type and id";

  std::vector<uint8_t> fork;
  ASSERT_TRUE(file.Serialize(fork));
  // Header: data at 256, map after the data, both lengths, copied into the map.
  EXPECT_EQ(fork[2], 1);
  // Bytes 8 to 11 hold the data length and 12 to 15 the map length, high byte first. Together with
  // the 256 bytes before the data they must account for the whole fork, with nothing after the
  // map.
  EXPECT_EQ(fork.size(), 256 + (fork[8] << 24 | fork[9] << 16 | fork[10] << 8 | fork[11]) +
                             size_t(fork[12] << 24 | fork[13] << 16 | fork[14] << 8 | fork[15]));

  ResourceFile read;
  ASSERT_EQ(ResourceFile::Parse(fork, read), platform::kNoErr);
  ASSERT_EQ(read.Resources().size(), 4u);
  // Entries are looked up by type and id, not by position, so the order in which Parse lists them
  // is left open.
  for (const Resource& r : file.Resources()) {
    const Resource* found = read.Find(r.type, r.id);
    ASSERT_NE(found, nullptr) << r.id;
    EXPECT_EQ(found->name, r.name);
    EXPECT_EQ(found->attributes, r.attributes);
    EXPECT_EQ(found->data, r.data);
  }
  EXPECT_TRUE(read.Remove(FourCharCode("alis"), 0));
  EXPECT_FALSE(read.Remove(FourCharCode("alis"), 0));
  EXPECT_EQ(read.Find(FourCharCode("alis"), 0), nullptr);
}

TEST(ResourceFileTest, AnEmptyMapAndBrokenForks) {
  ResourceFile empty;
  std::vector<uint8_t> fork;
  ASSERT_TRUE(empty.Serialize(fork));
  ResourceFile read;
  // Parse must replace what the destination held, so this entry has to be gone afterwards.
  read.Add({FourCharCode("junk"), 1, "", 0, {}});
  ASSERT_EQ(ResourceFile::Parse(fork, read), platform::kNoErr);
  EXPECT_TRUE(read.Resources().empty());

  ResourceFile one;
  one.Add({FourCharCode("alis"), 0, "name", 0, Bytes("data")});
  std::vector<uint8_t> good;
  ASSERT_TRUE(one.Serialize(good));
  struct Case {
    const char* name;
    std::vector<uint8_t> fork;
    platform::OSStatus expected;
  } cases[] = {
      {"no fork", {}, platform::kEofErr},
      {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 10),
       platform::kResourceMapReadErr},
      {"cut inside the map", std::vector<uint8_t>(good.begin(), good.end() - 3),
       platform::kResourceMapReadErr},
      {"text, not a resource file", Bytes(std::string(300, 'x')), platform::kResourceMapReadErr},
  };
  // The map comes last, so dropping three bytes leaves it shorter than the header states. In the
  // text case every header field reads 0x78787878, far beyond the 300 bytes there are.
  for (const auto& c : cases) {
    ResourceFile kept;
    kept.Add({FourCharCode("keep"), 7, "", 0, {}});
    EXPECT_EQ(ResourceFile::Parse(c.fork, kept), c.expected) << c.name;
    EXPECT_NE(kept.Find(FourCharCode("keep"), 7), nullptr) << c.name << ": left untouched";
  }
  // A data offset that points past the data.
  std::vector<uint8_t> bad = good;
  const size_t mapOffset = bad[4] << 24 | bad[5] << 16 | bad[6] << 8 | bad[7];
  // Skips the 28-byte map header, the 2-byte type count and the single 8-byte type entry. Byte 5
  // of the reference that follows is the high byte of its three-byte data offset, so 0x7F moves
  // the offset past eight million.
  bad[mapOffset + 28 + 2 + 8 + 5] = 0x7F;
  EXPECT_EQ(ResourceFile::Parse(bad, read), platform::kResourceMapReadErr);
}

}  // namespace
