/*
 * Checks what a volume object reports about the disk that holds a path: its root folder, sizes,
 * type, name and flags. Facts about the real disk are compared with statvfs and the kernel's mount
 * table, while simulated volumes are declared in a configuration file below the current test root
 * and get real folders on disk. A path goes into the constructor, which settles on a volume or
 * throws; the queries then return success and hand the answer over through an output argument.
 * Many outputs start at a value that the right answer must change, so a query that writes nothing
 * is caught.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemVolume.h"
#include "support/TestSystemRoot.h"

namespace {

// The type of the last mount at `mountPoint`, read independently of the code
// under test.
std::string MountedType(const std::string& mountPoint) {
  // The first three fields of a line in this table are the source, the mount point and the type,
  // split by blanks.
  std::ifstream in("/proc/self/mounts");
  std::string line, type;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string source, point, fsType;
    fields >> source >> point >> fsType;
    // Later mounts cover earlier ones at the same point, so the loop runs on and the last match
    // wins. Without a match the type stays empty.
    if (point == mountPoint) type = fsType;
  }
  return type;
}

void Declare(const std::string& lines) {
  testsupport::WriteFile(testsupport::CurrentRoot().Resolve("/etc/simulated-volumes.conf"), lines);
}

TEST(FileSystemVolumeTest, RealRootAgreesWithStatvfs) {
  FileSystemVolume volume{FileSystemPath("/")};
  FileSystemPath root("/x");
  ASSERT_TRUE(volume.RootPath(root));
  EXPECT_EQ(root.AsUTF8String(), "/");

  struct statvfs vfs;
  ASSERT_EQ(::statvfs("/", &vfs), 0);
  unsigned long long capacity = 0, free = 0;
  ASSERT_TRUE(volume.CapacityInBytes(capacity));
  // statvfs counts blocks in units of f_frsize, not f_bsize. The cast comes before the product so
  // that it is computed in the wide type.
  EXPECT_EQ(capacity, (unsigned long long)vfs.f_blocks * vfs.f_frsize);
  ASSERT_TRUE(volume.FreeSpaceInBytes(free));
  // Free space moves while other programs write: allow a little drift.
  long double expectedFree = (long double)vfs.f_bavail * vfs.f_frsize;
  // The expected figure uses f_bavail, the blocks open to ordinary users, not f_bfree, which also
  // counts reserved ones. The tolerance is 64 * 1024 * 1024 = 67108864 bytes.
  EXPECT_NEAR((long double)free, expectedFree, 64.0L * 1024 * 1024);

  std::string type;
  ASSERT_TRUE(volume.FileSystemTypeName(type));
  EXPECT_EQ(type, MountedType("/"));
  bool writable = false, local = false;
  ASSERT_TRUE(volume.IsWritable(writable));
  EXPECT_EQ(writable, (vfs.f_flag & ST_RDONLY) == 0);
  ASSERT_TRUE(volume.IsLocal(local));
  EXPECT_TRUE(local);
  std::string name;
  EXPECT_TRUE(volume.FriendlyNameUTF8(name));
  EXPECT_FALSE(name.empty());
  FileSystemPath removable("/x");
  EXPECT_TRUE(volume.RemovableVolumeRootPath("Disc", removable));
  // Joining to the root "/" must not double the separator, as in "//Volumes/Disc".
  EXPECT_EQ(removable.AsUTF8String(), "/Volumes/Disc");
}

TEST(FileSystemVolumeTest, SystemRootIsTheDeclaredStartupVolume) {
  const std::string root = testsupport::CurrentRoot().Path();
  // A missing path finds the volume of its nearest existing ancestor.
  FileSystemVolume volume{FileSystemPath(root + "/Library/missing/deeper")};
  FileSystemPath rootPath("/x");
  volume.RootPath(rootPath);
  EXPECT_EQ(rootPath.AsUTF8String(), root);
  // Each flag starts as the opposite of the expected answer.
  bool local = false, writable = false, sensitive = true, removable = true;
  std::string name;
  // The call sits left of && because it fills the flag that the right side reads.
  EXPECT_TRUE(volume.IsLocal(local) && local);
  EXPECT_TRUE(volume.IsWritable(writable) && writable);
  EXPECT_TRUE(volume.IsCaseSensitive(sensitive));
  EXPECT_FALSE(sensitive);
  EXPECT_TRUE(volume.IsRemovable(removable));
  EXPECT_FALSE(removable);
  EXPECT_TRUE(volume.FriendlyNameUTF8(name));
  EXPECT_EQ(name, "Macintosh HD");
  // The media root joins the volume root and "Volumes" with a separator.
  FileSystemPath media("/x");
  EXPECT_TRUE(volume.RemovableVolumeRootPath("Disc 1", media));
  EXPECT_EQ(media.AsUTF8String(), root + "/Volumes/Disc 1");

  testsupport::TestSystemRoot other({"--case-sensitive"});
  // The flag is false after the first volume, so true can only come from this second root.
  FileSystemVolume sensitiveVolume{FileSystemPath(other.Path())};
  EXPECT_TRUE(sensitiveVolume.IsCaseSensitive(sensitive));
  EXPECT_TRUE(sensitive);
}

TEST(FileSystemVolumeTest, DeclarationFileChangesTheAnswers) {
  const std::string root = testsupport::CurrentRoot().Path();
  std::filesystem::create_directories(root + "/Volumes/Disc/sub");
  // Declared paths are relative to the test root: "/" is the root folder itself and
  // "/Volumes/Disc" lies below it. Quotes keep a name with a blank together.
  Declare(
      "# test media\n"
      "/ local=1 writable=1 case-sensitive=0 removable=0 name=\"Macintosh HD\"\n"
      "/Volumes/Disc removable=1 writable=0 name=\"Disc 1\" type=cd9660\n"
      "/Volumes/Net local=0 removable=1\n"
      "/Volumes/Gone removable=1\n");
  // Made after the declaration but before its volume is looked up. The folder for Gone is never
  // made, which the last lookup relies on.
  std::filesystem::create_directories(root + "/Volumes/Net");

  FileSystemVolume disc{FileSystemPath(root + "/Volumes/Disc/sub/missing")};
  FileSystemPath discRoot("/x");
  disc.RootPath(discRoot);
  EXPECT_EQ(discRoot.AsUTF8String(), root + "/Volumes/Disc");
  bool removable = false, writable = true, sensitive = false, local = false;
  std::string name, type;
  EXPECT_TRUE(disc.IsRemovable(removable) && removable);
  EXPECT_TRUE(disc.IsWritable(writable));
  EXPECT_FALSE(writable);
  EXPECT_TRUE(disc.FriendlyNameUTF8(name));
  EXPECT_EQ(name, "Disc 1");
  EXPECT_TRUE(disc.FileSystemTypeName(type));
  EXPECT_EQ(type, "cd9660");
  // Undeclared facts come from the file system that holds the folder.
  EXPECT_TRUE(disc.IsLocal(local) && local);
  // The "/" line says case-sensitive=0, yet the answer here is true: a fact missing from the line
  // for Disc is not inherited from the line for "/".
  EXPECT_TRUE(disc.IsCaseSensitive(sensitive));
  EXPECT_TRUE(sensitive);

  bool isRoot = false;
  // The return value only says that the question could be answered; the answer is in isRoot, which
  // has to change on each of these three calls.
  EXPECT_TRUE(FileSystemUtils::IsVolumeRoot(FileSystemPath(root + "/Volumes/Disc"), isRoot));
  EXPECT_TRUE(isRoot);
  EXPECT_TRUE(FileSystemUtils::IsVolumeRoot(FileSystemPath(root + "/Volumes/Disc/sub"), isRoot));
  EXPECT_FALSE(isRoot);
  EXPECT_TRUE(FileSystemUtils::IsVolumeRoot(FileSystemPath(root), isRoot));
  EXPECT_TRUE(isRoot);

  // A volume that is not local is never removable, whatever else is declared.
  FileSystemVolume net{FileSystemPath(root + "/Volumes/Net")};
  // Both flags arrive as true from the queries on Disc, so the two false answers must be written
  // by these calls.
  EXPECT_TRUE(net.IsLocal(local));
  EXPECT_FALSE(local);
  EXPECT_TRUE(net.IsRemovable(removable));
  EXPECT_FALSE(removable);

  // A declared folder that does not exist is no volume: its path falls to "/".
  FileSystemVolume gone{FileSystemPath(root + "/Volumes/Gone/x")};
  FileSystemPath goneRoot("/x");
  gone.RootPath(goneRoot);
  EXPECT_EQ(goneRoot.AsUTF8String(), root);

  // Equality depends on the volume, not on the path given: one object was built from a missing
  // path below Disc, the other from its root.
  EXPECT_TRUE(disc == FileSystemVolume(FileSystemPath(root + "/Volumes/Disc")));
  EXPECT_TRUE(disc != gone);
}

TEST(FileSystemVolumeTest, TmpfsIsLocalAndNotRemovable) {
  // An unmounted /dev/shm gives an empty type and skips the test too.
  if (MountedType("/dev/shm") != "tmpfs") GTEST_SKIP() << "no tmpfs at /dev/shm";
  FileSystemVolume shm{FileSystemPath("/dev/shm/velto-missing-file")};
  FileSystemPath root("/x");
  shm.RootPath(root);
  EXPECT_EQ(root.AsUTF8String(), "/dev/shm");
  bool removable = true, local = false, sensitive = false;
  std::string type;
  EXPECT_TRUE(shm.IsRemovable(removable));
  EXPECT_FALSE(removable);
  EXPECT_TRUE(shm.IsLocal(local) && local);
  EXPECT_TRUE(shm.IsCaseSensitive(sensitive) && sensitive);
  EXPECT_TRUE(shm.FileSystemTypeName(type));
  EXPECT_EQ(type, "tmpfs");
  EXPECT_FALSE(shm == FileSystemVolume(FileSystemPath("/")));
}

TEST(FileSystemVolumeTest, NoVolumeThrows) {
  testsupport::TempDir dir;
  // Asking for the status of a path below a regular file fails with "not a directory" instead of
  // "no such file", so the climb to an existing ancestor does not apply.
  testsupport::WriteFile(dir.Path() + "/file", "x");
  // A regular file on the way: the path's status cannot be read at all.
  for (const std::string& text : {dir.Path() + "/file/below", dir.Path() + "/file/a/b"}) {
    try {
      FileSystemVolume volume{FileSystemPath(text)};
      // Reached only when the constructor did not throw. It records the failure and lets the loop
      // go on to the next path.
      ADD_FAILURE() << text;
    } catch (std::runtime_error const& e) {
      EXPECT_STREQ(e.what(), "Unable to locate volume for path.") << text;
    }
    bool isRoot = false;
    // The same exception passes through IsVolumeRoot; it is not turned into a false result.
    EXPECT_THROW(FileSystemUtils::IsVolumeRoot(FileSystemPath(text), isRoot), std::runtime_error);
  }
}

TEST(FileSystemVolumeTest, QueriesFailOnceTheRootIsGone) {
  const std::string root = testsupport::CurrentRoot().Path();
  std::filesystem::create_directories(root + "/Volumes/Disc");
  Declare("/Volumes/Disc removable=1 name=Disc\n");
  // Has to be built while the folder exists: a lookup after the removal would settle on an
  // ancestor instead.
  FileSystemVolume disc{FileSystemPath(root + "/Volumes/Disc")};
  std::filesystem::remove(root + "/Volumes/Disc");
  bool flag = false;
  std::string name = "kept";
  unsigned long long bytes = 7;
  EXPECT_FALSE(disc.IsLocal(flag));
  EXPECT_FALSE(disc.IsWritable(flag));
  EXPECT_FALSE(disc.FriendlyNameUTF8(name));
  EXPECT_EQ(name, "kept");
  EXPECT_FALSE(disc.CapacityInBytes(bytes));
  EXPECT_EQ(bytes, 7u);
  bool removable = false;
  EXPECT_FALSE(disc.IsRemovable(removable));
  // Unlike the name and the byte count, this output changes on failure: it went in as false and
  // comes out true. A caller must look at the result before the flag.
  EXPECT_TRUE(removable);
}

TEST(FileSystemVolumeTest, GetAllVolumesAppends) {
  const std::string root = testsupport::CurrentRoot().Path();
  std::vector<std::shared_ptr<FileSystemVolume>> volumes;
  ASSERT_TRUE(FileSystemUtilsMac::GetAllVolumes(volumes));
  // The count depends on the machine, so the second call is compared with the first and not with a
  // fixed number.
  const size_t once = volumes.size();
  bool sawRealRoot = false, sawSystemRoot = false;
  std::set<std::string> seen;
  for (const auto& volume : volumes) {
    FileSystemPath path("/x");
    volume->RootPath(path);
    sawRealRoot |= path.AsUTF8String() == "/";
    sawSystemRoot |= path.AsUTF8String() == root;
    // insert reports false in second when the root was already in the set, which exposes a volume
    // listed twice.
    EXPECT_TRUE(seen.insert(path.AsUTF8String()).second) << "listed twice: " << path.AsUTF8String();
  }
  EXPECT_TRUE(sawRealRoot);
  EXPECT_TRUE(sawSystemRoot);
  // The kernel's own interfaces are no volumes.
  EXPECT_EQ(seen.count("/proc"), 0u);
  EXPECT_EQ(seen.count("/sys"), 0u);
  ASSERT_TRUE(FileSystemUtilsMac::GetAllVolumes(volumes));
  // The second call keeps the entries already in the vector and adds the same volumes again
  // without merging duplicates.
  EXPECT_EQ(volumes.size(), 2 * once);
}

}  // namespace
