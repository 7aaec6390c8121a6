/*
 * Opens items of several kinds in a temporary folder through FileSystemObject, then reads or
 * changes their mode and owner through the open object instead of their path. Results are read
 * back with lstat, so a wrong answer from the class cannot hide a wrong change on disk. Opening
 * comes first in each test, because the later calls act on whatever item was opened, even after
 * its name has come to mean something else. Ownership really changes hands when the tests run as
 * root; otherwise the caller's own ids are set again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/FileSystemObject.h"
#include "support/TestSystemRoot.h"

namespace {

// Uses lstat so that a link is described itself, not its target. A failed call is reported but
// does not stop the test, and the zeroed structure is returned.
struct stat StatOf(std::string const& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Somebody other than the test's own user when the test may give files away.
uid_t OtherUid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
// Chosen by the effective user id, not the group id, so that both ids switch together: 65534 for
// root, the caller's own otherwise.
gid_t OtherGid() { return ::geteuid() == 0 ? 65534 : ::getegid(); }

TEST(FileSystemObject, OpensItemsButNeverALink) {
  testsupport::TempDir dir;
  std::string const file = dir.Path() + "/file", folder = dir.Path() + "/folder",
                    fifo = dir.Path() + "/fifo", link = dir.Path() + "/link";
  testsupport::WriteFile(file, "x");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The link leads to an existing file, so a refusal comes from its being a link and not from a
  // missing target.
  ASSERT_EQ(::symlink("file", link.c_str()), 0);
  struct Case {
    std::string path;
    bool opens;
  } const cases[] = {{file, true},
                     {folder, true},
                     {fifo, true},  // opening must not wait for a writer
                     {link, false},
                     {dir.Path() + "/missing", false},
                     {dir.Path() + "/link/x", false}};
  for (auto const& c : cases) {
    FileSystemObject item;
    EXPECT_EQ(item.Open(FileSystemPath(c.path)), c.opens) << c.path;
    EXPECT_EQ(item.IsOpen(), c.opens) << c.path;
    unsigned short mode = 0;
    // Reading the mode must fail too when nothing was opened.
    EXPECT_EQ(item.GetMode(mode), c.opens) << c.path;
    if (c.opens) {
      // 0711 differs from the 0755 and 0644 asked for at creation, so a call that changes nothing
      // is noticed.
      EXPECT_TRUE(item.SetMode(0711)) << c.path;
      EXPECT_EQ(StatOf(c.path).st_mode & 07777, 0711u) << c.path;
    }
  }
}

// The path is swapped for a link between reading and changing: the change
// still lands on the item that was read, never on the link's target.
TEST(FileSystemObject, ChangesReachTheOpenedItemAfterTheNameIsSwapped) {
  testsupport::TempDir dir;
  std::string const path = dir.Path() + "/item", moved = dir.Path() + "/moved",
                    victim = dir.Path() + "/victim";
  testsupport::WriteFile(path, "item");
  testsupport::WriteFile(victim, "victim");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  struct stat const victimBefore = StatOf(victim);

  FileSystemObject item;
  ASSERT_TRUE(item.Open(FileSystemPath(path)));
  // From here the opened item is called "moved", and the old name is a link to the victim. A chmod
  // or chown by path would follow it and change the victim.
  ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);

  // The mode is set before the owner, so the set-user-id bit in 04755 must also survive the change
  // of owner.
  EXPECT_TRUE(item.SetMode(04755));
  EXPECT_TRUE(item.SetOwnerGroup(OtherUid(), OtherGid()));
  struct stat const changed = StatOf(moved);
  EXPECT_EQ(changed.st_mode & 07777, 04755u);
  EXPECT_EQ(changed.st_uid, OtherUid());
  EXPECT_EQ(changed.st_gid, OtherGid());
  struct stat const victimAfter = StatOf(victim);
  EXPECT_EQ(victimAfter.st_mode, victimBefore.st_mode);
  EXPECT_EQ(victimAfter.st_uid, victimBefore.st_uid);
  EXPECT_EQ(victimAfter.st_gid, victimBefore.st_gid);
}

// chown clears the set-id bits, for root too; the item keeps its mode.
TEST(FileSystemObject, ANewOwnerKeepsTheSetIdBits) {
  testsupport::TempDir dir;
  std::string const path = dir.Path() + "/tool";
  testsupport::WriteFile(path, "#!/bin/sh\n");
  // 06755 is set-user-id 04000 plus set-group-id 02000 plus 0755.
  ASSERT_EQ(::chmod(path.c_str(), 06755), 0);
  FileSystemObject item;
  ASSERT_TRUE(item.Open(FileSystemPath(path)));
  EXPECT_TRUE(item.SetOwnerGroup(OtherUid(), OtherGid()));
  EXPECT_EQ(StatOf(path).st_mode & 07777, 06755u);
  // Starting at 1 exposes an output that was never written: as root, 65534 is expected.
  unsigned int owner = 1, group = 1;
  EXPECT_TRUE(item.GetOwnerGroup(owner, group));
  EXPECT_EQ(owner, OtherUid());
  EXPECT_EQ(group, OtherGid());
}

}  // namespace
