/*
 * Checks that Finder info and resource forks survive in extended attributes of ordinary files.
 * Finder info is written through the platform calls and then read raw with getxattr, so the stored
 * byte layout is tested and not just the round trip. Forks go through both the descriptor and the
 * path forms of the calls.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/FileMetadata.h"
#include "platform/FourCharCode.h"
#include "support/TestSystemRoot.h"

namespace {

TEST(FileMetadataTest, FinderInfoIsBigEndianAndAbsentMeansZero) {
  testsupport::TempDir dir;
  const std::string file = dir.Path() + "/file";
  testsupport::WriteFile(file, "");
  platform::FinderInfo info;
  // The filler makes sure the zeros expected below come from the read, which must overwrite the
  // whole record when the attribute is absent.
  info.fill(0xEE);
  ASSERT_EQ(platform::ReadFinderInfo(file, info), platform::kNoErr);
  EXPECT_EQ(info, platform::FinderInfo{});

  platform::SetFileTypeAndCreator(info, platform::FourCharCode("APPL"),
                                  platform::FourCharCode('\xC4', 'n', 'e', 't'));
  platform::SetFinderFlags(info, platform::kHasCustomIcon | platform::kIsAlias);
  ASSERT_EQ(platform::WriteFinderInfo(file, info), platform::kNoErr);
  unsigned char raw[32];
  ASSERT_EQ(::getxattr(file.c_str(), platform::kFinderInfoAttribute, raw, sizeof raw), 32);
  // Type fills bytes 0 to 3, creator bytes 4 to 7, and the flags bytes 8 and 9 with the high byte
  // first, so 0x8400 is stored as 0x84, 0x00.
  const unsigned char expected[10] = {'A', 'P', 'P', 'L', 0xC4, 'n', 'e', 't', 0x84, 0x00};
  EXPECT_EQ(std::string(raw, raw + 10), std::string(expected, expected + 10));

  // Writing all zeros removes the attribute, as a file without one reads.
  ASSERT_EQ(platform::WriteFinderInfo(file, platform::FinderInfo{}), platform::kNoErr);
  EXPECT_LT(::getxattr(file.c_str(), platform::kFinderInfoAttribute, raw, sizeof raw), 0);
}

TEST(FileMetadataTest, ResourceForkRoundTripsAndOversizeFailsHonestly) {
  testsupport::TempDir dir;
  const std::string file = dir.Path() + "/file";
  testsupport::WriteFile(file, "");
  std::vector<uint8_t> fork(3000);
  for (size_t i = 0; i < fork.size(); ++i) fork[i] = uint8_t(i);
  int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::WriteResourceFork(fd, fork), platform::kNoErr);
  std::vector<uint8_t> read;
  EXPECT_EQ(platform::ReadResourceFork(fd, read), platform::kNoErr);
  EXPECT_EQ(read, fork);
  ::close(fd);
  EXPECT_EQ(platform::WriteResourceFork(file, {}), platform::kNoErr);
  // The vector still holds the 3000 bytes of the earlier read, so reading an empty fork has to
  // clear it.
  EXPECT_EQ(platform::ReadResourceFork(file, read), platform::kNoErr);
  EXPECT_TRUE(read.empty());

  // Far more than any file system keeps in attributes of one file.
  std::vector<uint8_t> huge(1 << 20, 1);
  EXPECT_EQ(platform::WriteResourceFork(file, huge), platform::kDskFulErr);
  EXPECT_EQ(platform::ReadResourceFork(std::string(dir.Path() + "/missing"), read),
            platform::kFnfErr);
}

}  // namespace
