/*
 * Checks how volumes are described: parsing of declaration lines, the declaration of the current
 * test root, the status of a path, and the list of mounted volumes. Declarations are plain text
 * with optional facts, so a fact left out must stay distinct from one declared as 0. The last test
 * makes a real mount and so depends on privileges.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>

#include "platform/MacErrors.h"
#include "platform/Volumes.h"
#include "support/TestSystemRoot.h"

namespace {

TEST(VolumesTest, DeclarationLinesParse) {
  auto parsed = platform::ParseVolumeDeclarations(
      "# comment\n"
      "\n"
      "/ local=1 writable=1 case-sensitive=0 removable=0 name=\"Macintosh HD\"\n"
      "\"/Volumes/My Disc/\" removable=1 name=\"Disc \\\"1\\\"\" type=cd9660\n"
      "/Volumes/Odd local=yes writable=0 unknown=1 noequals\n"
      "relative removable=1\n"
      "/Volumes/Open name=\"never closed\n"
      "/Volumes/Last\tremovable=1");
  // Four of the eight lines count. The comment, the blank line, the relative path and the line
  // with an unclosed quote give no entry.
  ASSERT_EQ(parsed.size(), 4u);
  const auto& root = parsed[0];
  EXPECT_EQ(root.macPath, "/");
  EXPECT_EQ(root.local, true);
  EXPECT_EQ(root.writable, true);
  EXPECT_EQ(root.caseSensitive, false);
  EXPECT_EQ(root.removable, false);
  EXPECT_EQ(root.name, "Macintosh HD");
  EXPECT_FALSE(root.typeName);

  const auto& disc = parsed[1];
  // The trailing slash is dropped, and quoting lets the path contain a space.
  EXPECT_EQ(disc.macPath, "/Volumes/My Disc");
  EXPECT_EQ(disc.removable, true);
  EXPECT_EQ(disc.name, "Disc \"1\"");
  EXPECT_EQ(disc.typeName, "cd9660");
  EXPECT_FALSE(disc.local);

  // A fact that is not 1 or 0 stays undeclared; the rest of the line counts.
  const auto& odd = parsed[2];
  EXPECT_FALSE(odd.local);
  EXPECT_EQ(odd.writable, false);

  // A tab separates fields as well as a space does, and the last line needs no newline.
  EXPECT_EQ(parsed[3].macPath, "/Volumes/Last");
  EXPECT_EQ(parsed[3].removable, true);
}

TEST(VolumesTest, TheRootsDeclarationIsRead) {
  auto declarations = platform::ReadVolumeDeclarations();
  ASSERT_EQ(declarations.size(), 1u);
  EXPECT_EQ(declarations[0].macPath, "/");
  EXPECT_EQ(declarations[0].caseSensitive, false);
  EXPECT_EQ(declarations[0].name, "Macintosh HD");
}

TEST(VolumesTest, StatVolumeReportsMissingPaths) {
  platform::VolumeStatus status;
  // A marker that shows whether a failed query writes to the status.
  status.mountPoint = "kept";
  EXPECT_EQ(platform::StatVolume("/no/such/velto/path", status), platform::mac_errno::kENOENT);
  // A 300-character name is over the usual 255-byte limit, which must be reported differently from
  // a missing file.
  EXPECT_EQ(platform::StatVolume("/" + std::string(300, 'n'), status),
            platform::mac_errno::kENAMETOOLONG);
  EXPECT_EQ(status.mountPoint, "kept");
  ASSERT_EQ(platform::StatVolume(testsupport::CurrentRoot().Path() + "/Library", status), 0);
  // The query names a folder, but the answer is the root of the declared volume that contains it.
  EXPECT_EQ(status.mountPoint, testsupport::CurrentRoot().Path());
  EXPECT_TRUE(status.simulated);
}

// The mount table is kept between queries: a mount or unmount made after a
// query must still be seen by the next one.
TEST(VolumesTest, MountsAndUnmountsBetweenQueriesAreSeen) {
  const std::string folder = testsupport::CurrentRoot().Resolve("/Volumes/Scratch");
  std::filesystem::create_directories(folder);
  // The volume list is searched by exact string, so links in the path are resolved first.
  const std::string real = std::filesystem::canonical(folder).string();
  auto listed = [&real] {
    std::vector<std::string> roots;
    EXPECT_EQ(platform::ListVolumeRoots(roots), 0);
    return std::find(roots.begin(), roots.end(), real) != roots.end();
  };
  platform::VolumeStatus status;
  // Both kinds of query run before the mount, so a stale table would show up in the checks after
  // it.
  ASSERT_FALSE(listed());
  ASSERT_EQ(platform::StatVolume(folder, status), 0);
  if (::mount("velto-scratch", real.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "mounting needs a privilege this run does not have";
  // Detaches the mount if a failed assertion leaves the test early; the flag is cleared once the
  // test has unmounted it itself.
  struct Unmount {
    std::string path;
    bool mounted = true;
    ~Unmount() {
      if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
  } unmount{real};

  EXPECT_TRUE(listed());
  ASSERT_EQ(platform::StatVolume(folder, status), 0);
  EXPECT_EQ(status.source, "velto-scratch");
  EXPECT_EQ(status.typeName, "tmpfs");

  ASSERT_EQ(::umount2(real.c_str(), 0), 0);
  unmount.mounted = false;
  EXPECT_FALSE(listed());
  ASSERT_EQ(platform::StatVolume(folder, status), 0);
  EXPECT_NE(status.source, "velto-scratch");
}

}  // namespace
