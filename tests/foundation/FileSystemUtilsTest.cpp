/*
 * Checks the file operations of FileSystemUtils and FileSystemUtilsMac against real files in
 * temporary folders. Small helpers build files that carry a resource fork and Finder information,
 * then read them back through the platform layer, so results are judged independently of the class
 * under test. Many tests drive a table of cases and also check that a refused call leaves output
 * arguments and existing files as they were. Tests that need a second file system take a folder
 * under /dev/shm and skip themselves if it is not usable. The last tests steer the shared
 * FileSystemFaults state and hold a reset object so that it does not reach later tests.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "foundation/FileSystemUtils.h"
#include "platform/FileMetadata.h"
#include "platform/FourCharCode.h"
#include "support/TestSystemRoot.h"

namespace {

namespace fs = std::filesystem;

FileSystemPath P(const std::string& text) { return FileSystemPath(text); }

// A private folder on the tmpfs at /dev/shm (another file system than /tmp),
// removed with everything in it.
class ShmDir {
 public:
  // mkdtemp replaces the X characters in place, so the buffer must be writable and holds the real
  // name afterwards. On failure path_ stays empty, which is what ok() reports; a test must ask
  // ok() before it uses Path().
  ShmDir() {
    std::string pattern = "/dev/shm/velto-test-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ShmDir() {
    // The error_code overload keeps remove_all from throwing on file system errors, which in a
    // destructor would end the process. An empty path_ means that no folder was made, so there is
    // nothing to remove.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  bool ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The pattern depends on size and seed alone, so a test can call this again for the expected fork
// instead of keeping a copy. Values wrap at 256: seed 3 gives 3, 10, 17 and so on, up to 255 at
// index 36 and then 6 at index 37.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

// A file without a fork must read as kNoErr with no bytes; tests rely on that when they expect the
// result to be empty. An error is recorded as a test failure but does not stop the test.
std::vector<uint8_t> Fork(const std::string& path) {
  std::vector<uint8_t> fork;
  EXPECT_EQ(platform::ReadResourceFork(path, fork), platform::kNoErr) << path;
  return fork;
}

// A file without Finder information must give kNoErr and an all-zero record, so this can be
// compared for plain files too.
platform::FinderInfo Info(const std::string& path) {
  platform::FinderInfo info{};
  EXPECT_EQ(platform::ReadFinderInfo(path, info), platform::kNoErr) << path;
  return info;
}

// A file with data, a resource fork and Finder information (type 'TEXT',
// creator 'ttxt', flags invisible | has been initialised).
void MakeMacFile(const std::string& path, const std::string& data,
                 const std::vector<uint8_t>& fork) {
  // The file has to exist before attributes can be attached to it. The path may already hold a
  // file with a fork; both are then replaced.
  testsupport::WriteFile(path, data);
  // A failing ASSERT in this helper returns from the helper only; the calling test runs on.
  ASSERT_EQ(platform::WriteResourceFork(path, fork), platform::kNoErr);
  platform::FinderInfo info{};
  platform::SetFileTypeAndCreator(info, platform::FourCharCode("TEXT"),
                                  platform::FourCharCode("ttxt"));
  platform::SetFinderFlags(info, platform::kIsInvisible | platform::kHasBeenInited);
  info[16] = 0xAB;  // extended Finder information travels too
  ASSERT_EQ(platform::WriteFinderInfo(path, info), platform::kNoErr);
}

// Keeps the nanosecond part, so that a rewrite within the same second still shows. If stat fails,
// the time is zero because st starts out zeroed.
struct timespec MTime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

// The queries describe the directory entry itself and do not follow a final link. Their return
// value says whether the entry could be examined, and the answer comes back in the argument: for
// linkToFolder, IsDirectory returns true and sets the flag to false.
TEST(FileSystemUtilsTest, TestsOnThePathItself) {
  testsupport::TempDir dir;
  const std::string d = dir.Path();
  testsupport::WriteFile(d + "/file", "12345");
  fs::create_directory(d + "/folder");
  fs::create_symlink(d + "/folder", d + "/linkToFolder");
  fs::create_symlink(d + "/nowhere", d + "/dangling");
  fs::create_symlink(d + "/file", d + "/linkToFile");
  ::chmod((d + "/file").c_str(), 0640);

  struct Case {
    const char* name;
    // hasLength and hasMode are false for links even where the target has both: those getters
    // refuse a link instead of reporting on its target.
    bool exists, isDir, isRegular, isLink, hasLength, hasMode;
  } cases[] = {
      {"file", true, false, true, false, true, true},
      {"folder", true, true, false, false, false, true},
      {"linkToFolder", true, false, false, true, false, false},
      {"dangling", true, false, false, true, false, false},
      {"linkToFile", true, false, false, true, false, false},
      {"missing", false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    FileSystemPath path = P(d + "/" + c.name);
    // Starts as the opposite of the expected answer, so a call that returns true without writing
    // the flag fails the check below.
    bool flag = !c.isDir;
    EXPECT_EQ(FileSystemUtils::Exists(path), c.exists) << c.name;
    EXPECT_EQ(FileSystemUtils::IsDirectory(path, flag), c.exists) << c.name;
    if (c.exists) {
      EXPECT_EQ(flag, c.isDir) << c.name;
    }
    EXPECT_EQ(FileSystemUtilsMac::IsRegularFile(path, flag), c.exists) << c.name;
    if (c.exists) {
      EXPECT_EQ(flag, c.isRegular) << c.name;
    }
    EXPECT_EQ(FileSystemUtilsMac::IsSymlink(path, flag), c.exists) << c.name;
    if (c.exists) {
      EXPECT_EQ(flag, c.isLink) << c.name;
    }
    // 99 is a marker: a refused call must leave it alone. The regular file holds the five bytes
    // "12345", hence 5 on success.
    unsigned long long length = 99;
    EXPECT_EQ(FileSystemUtilsMac::GetDataLength(path, length), c.hasLength) << c.name;
    EXPECT_EQ(length, c.hasLength ? 5u : 99u) << c.name;
    unsigned short mode = 1;
    // Markers again, to show that a failing GetMode or GetOwnerGroup does not write to its
    // arguments.
    unsigned int owner = 12345, group = 12345;
    EXPECT_EQ(FileSystemUtilsMac::GetMode(path, mode), c.hasMode) << c.name;
    EXPECT_EQ(FileSystemUtilsMac::GetOwnerGroup(path, owner, group), c.hasMode) << c.name;
    if (c.hasMode) {
      EXPECT_EQ(owner, ::geteuid()) << c.name;
    } else {
      EXPECT_EQ(mode, 1) << c.name;
      EXPECT_EQ(owner, 12345u) << c.name;
    }
  }
  // The mode comes back as permission bits alone, 0640, without the file type bits that stat adds.
  unsigned short mode = 0;
  ASSERT_TRUE(FileSystemUtilsMac::GetMode(P(d + "/file"), mode));
  EXPECT_EQ(mode, 0640);

  // Changes follow a final link and act on its target.
  EXPECT_TRUE(FileSystemUtilsMac::SetMode(P(d + "/linkToFile"), 04711));
  // The mode is read from the file and not through the link, because GetMode refuses links.
  EXPECT_TRUE(FileSystemUtilsMac::GetMode(P(d + "/file"), mode));
  EXPECT_EQ(mode, 04711);
  // Giving a file to its present owner needs no special rights, so this works without root. It has
  // to follow the mode check, since a change of owner can clear the set-user-id bit in 04711.
  EXPECT_TRUE(FileSystemUtilsMac::SetOwnerGroup(P(d + "/linkToFile"), ::geteuid(), ::getegid()));
  // A link without a target leaves nothing to change, so the call fails, whereas unlocking a path
  // that does not exist counts as success.
  EXPECT_FALSE(FileSystemUtilsMac::SetMode(P(d + "/dangling"), 0644));
  EXPECT_TRUE(FileSystemUtilsMac::UnlockPathObject(P(d + "/missing")));
}

TEST(FileSystemUtilsTest, CopyFileKeepsDataForksModeAndTimes) {
  testsupport::TempDir dir;
  const std::string source = dir.Path() + "/source", copy = dir.Path() + "/copy";
  const std::string data(100000, 'd');  // several blocks
  const auto fork = Bytes(1500, 3);
  MakeMacFile(source, data, fork);
  ASSERT_EQ(::chmod(source.c_str(), 0751), 0);
  // The order is that of utimensat: access time, then modification time. They are set as the last
  // step on the source, because writing data afterwards would move the modification time.
  const struct timespec old[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), old, 0), 0);

  ASSERT_TRUE(FileSystemUtils::CopyFile(P(source), P(copy)));
  // Times first: reading the copy would move its access time.
  struct stat st;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, old[1].tv_nsec);
  // Copying reads the source, which can move the source's own access time. The copy has to carry
  // the value from before that read.
  EXPECT_EQ(st.st_atim.tv_sec, old[0].tv_sec);
  EXPECT_EQ(testsupport::ReadFile(copy), data);
  EXPECT_EQ(Fork(copy), fork);
  // Both records are read because the initialised flag may be cleared on the copy only; the source
  // must keep it.
  platform::FinderInfo copied = Info(copy), original = Info(source);
  EXPECT_EQ(platform::GetFileType(copied), platform::FourCharCode("TEXT"));
  EXPECT_EQ(platform::GetFileCreator(copied), platform::FourCharCode("ttxt"));
  // "Has been initialised" is cleared so that the Finder places the copy anew.
  EXPECT_EQ(platform::GetFinderFlags(copied), platform::kIsInvisible);
  EXPECT_EQ(copied[16], 0xAB);
  EXPECT_EQ(platform::GetFinderFlags(original), platform::kIsInvisible | platform::kHasBeenInited);

  // A file without forks or Finder information gets none.
  testsupport::WriteFile(dir.Path() + "/plain", "");
  ASSERT_TRUE(FileSystemUtils::CopyFile(P(dir.Path() + "/plain"), P(dir.Path() + "/plain2")));
  // Both helpers also expect kNoErr here, so absent attributes have to read as empty and not as an
  // error.
  EXPECT_TRUE(Fork(dir.Path() + "/plain2").empty());
  EXPECT_EQ(Info(dir.Path() + "/plain2"), platform::FinderInfo{});
  EXPECT_EQ(testsupport::ReadFile(dir.Path() + "/plain2"), "");
}

// The names of a file's extended attributes, sorted.
std::vector<std::string> AttributeNames(const std::string& path) {
  // The first call only asks for the size of the list. The extra byte keeps the buffer from being
  // empty for a file without attributes.
  std::vector<char> names(::listxattr(path.c_str(), nullptr, 0) + 1);
  ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  std::vector<std::string> out;
  // Names lie one after another, each ended by a zero byte. For "user.a" and "user.bc" the size is
  // 15 and the position goes 0, 7, 15. An error gives -1, so the loop does not run and the list
  // stays empty.
  for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names.data() + at)) + 1)
    out.emplace_back(names.data() + at);
  // The system gives no fixed order, and callers compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Whatever the copy can skip (the space reservation of a small file, an empty
// Finder record, an owner or mode the new file already has), the copy ends up
// the same: same bytes, mode, owner, group, times and attributes.
TEST(FileSystemUtilsTest, CopyFileCopiesEveryKindOfFileExactly) {
  testsupport::TempDir dir;
  const std::string d = dir.Path();
  // Only root can give files to other users, so the cases that need this are left out for anyone
  // else.
  const bool root = ::geteuid() == 0;
  const uid_t nobody = 65534;
  // A folder whose new files take its group, as root sees it.
  const std::string groupFolder = d + "/group";
  fs::create_directory(groupFolder);
  if (root) {
    ASSERT_EQ(::chown(groupFolder.c_str(), 0, nobody), 0);
    // The set-group-id bit makes new files in this folder start with its group, 65534. A copy of a
    // file with group 0 must therefore have its group changed back to 0.
    ASSERT_EQ(::chmod(groupFolder.c_str(), 02775), 0);
  }
  struct Case {
    const char* name;
    size_t size;
    mode_t mode;
    bool rootOnly;
    uid_t owner;
    gid_t group;
    // Only the copy goes into the group folder; the source stays outside it and so does not
    // inherit the group.
    bool inGroupFolder;
    // In force only during the copy. With 077 a new file asked for with 0640 would get 0600, so
    // the copy must set its mode explicitly to reach 0640.
    mode_t umask;
    uint16_t finderFlags;  // 0: no Finder record at all
    size_t forkSize;
  } cases[] = {
      {"empty", 0, 0644, false, 0, 0, false, 022, 0, 0},
      {"small, the mode a new file gets", 10650, 0600, false, 0, 0, false, 022, 0, 0},
      {"small, umask 077", 10650, 0640, false, 0, 0, false, 077, 0, 0},
      {"just under the reservation size", (1 << 20) - 1, 0644, false, 0, 0, false, 022, 0, 0},
      {"reserved", 1 << 20, 0755, false, 0, 0, false, 022, 0, 0},
      {"large with a fork", 3 << 20, 0644, false, 0, 0, false, 022, platform::kIsInvisible, 900},
      {"only the initialised flag", 4096, 0644, false, 0, 0, false, 022, platform::kHasBeenInited,
       0},
      {"fork without Finder record", 100, 0444, false, 0, 0, false, 022, 0, 64},
      {"another owner, set-user-id", 5000, 04755, true, nobody, nobody, false, 022, 0, 0},
      {"root's file in a folder of another group", 5000, 0644, true, 0, 0, true, 022, 0, 0},
      {"the folder's group, set-group-id", 5000, 02755, true, 0, nobody, true, 022, 0, 0},
      {"another owner in the folder's group", 5000, 0600, true, nobody, nobody, true, 022, 0, 0},
  };
  // A fixed seed gives the same data on each run, so a failure can be repeated.
  std::mt19937 random(11);
  // Counts the cases that really run and gives each its own file names; CopyFile would refuse a
  // name left by an earlier case.
  int n = 0;
  for (const auto& c : cases) {
    if (c.rootOnly && !root) continue;
    const std::string source = d + "/source" + std::to_string(n);
    const std::string copy = (c.inGroupFolder ? groupFolder : d) + "/copy" + std::to_string(n);
    ++n;
    std::string data(c.size, '\0');
    for (char& byte : data) byte = char(random());
    testsupport::WriteFile(source, data);
    // Attributes go on before the mode is set: one case uses 0444, and an owner without root
    // rights could not add user attributes to a read-only file.
    if (c.forkSize) {
      ASSERT_EQ(platform::WriteResourceFork(source, Bytes(c.forkSize, 5)), 0);
    }
    if (c.finderFlags) {
      platform::FinderInfo info{};
      platform::SetFinderFlags(info, c.finderFlags);
      ASSERT_EQ(platform::WriteFinderInfo(source, info), platform::kNoErr);
    }
    // The owner is set before the mode, because chown can clear the set-user-id and set-group-id
    // bits that some cases need.
    if (root) {
      ASSERT_EQ(::chown(source.c_str(), c.owner, c.group), 0);
    }
    ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);
    // Nanosecond parts of 1 and 2 would be lost if the copy rounded times to microseconds. Setting
    // the times comes last, after the data has been written.
    const struct timespec times[2] = {{1000000000, 1}, {1100000000, 2}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    // The umask belongs to the whole process. It is put back before the result is asserted, so a
    // failed copy cannot leave it changed for later tests.
    const mode_t saved = ::umask(c.umask);
    const bool copied = FileSystemUtils::CopyFile(P(source), P(copy));
    ::umask(saved);
    ASSERT_TRUE(copied) << c.name;

    struct stat from, to;
    ASSERT_EQ(::stat(source.c_str(), &from), 0);
    ASSERT_EQ(::stat(copy.c_str(), &to), 0);
    // For 04755 with another owner this holds only if the copy's mode is applied after its owner,
    // as a change of owner can drop the set-user-id bit.
    EXPECT_EQ(to.st_mode & 07777, c.mode) << c.name;
    EXPECT_EQ(to.st_uid, root ? c.owner : ::geteuid()) << c.name;
    // The table's groups are applied to the source only as root; otherwise the source keeps the
    // group it was created with.
    if (root) {
      EXPECT_EQ(to.st_gid, c.group) << c.name;
    }
    EXPECT_EQ(to.st_mtim.tv_sec, times[1].tv_sec) << c.name;
    EXPECT_EQ(to.st_mtim.tv_nsec, times[1].tv_nsec) << c.name;
    EXPECT_EQ(to.st_size, from.st_size) << c.name;
    // Compared inside EXPECT_TRUE so that a mismatch does not print up to 3 MB of random bytes.
    EXPECT_TRUE(testsupport::ReadFile(copy) == data) << c.name;
    // The Finder record goes with its initialised flag cleared; one that is
    // empty then is no attribute at all, as on the source of a plain file.
    std::vector<std::string> expected;
    if (c.forkSize) expected.push_back(platform::kResourceForkAttribute);
    if (c.finderFlags & ~platform::kHasBeenInited)
      expected.push_back(platform::kFinderInfoAttribute);
    std::sort(expected.begin(), expected.end());
    // Comparing the full list also catches attributes that the copy adds on its own.
    EXPECT_EQ(AttributeNames(copy), expected) << c.name;
    if (c.forkSize) {
      EXPECT_EQ(Fork(copy), Bytes(c.forkSize, 5)) << c.name;
    }
    // Info yields zeros for a file without the attribute, so the same comparison fits each case:
    // kHasBeenInited alone gives 0, and kIsInvisible stays.
    EXPECT_EQ(platform::GetFinderFlags(Info(copy)), c.finderFlags & ~platform::kHasBeenInited)
        << c.name;
  }
}

TEST(FileSystemUtilsTest, CopyFileNeverReplacesOrFollowsTheDestination) {
  testsupport::TempDir dir;
  const std::string d = dir.Path();
  testsupport::WriteFile(d + "/source", "new");
  testsupport::WriteFile(d + "/existing", "old");
  ::chmod((d + "/existing").c_str(), 0604);
  // Taken after the file is complete, so a later difference can only come from the refused copy.
  const struct timespec before = MTime(d + "/existing");
  EXPECT_FALSE(FileSystemUtils::CopyFile(P(d + "/source"), P(d + "/existing")));
  EXPECT_EQ(testsupport::ReadFile(d + "/existing"), "old");
  EXPECT_EQ(fs::status(d + "/existing").permissions(), fs::perms(0604));
  EXPECT_EQ(MTime(d + "/existing").tv_nsec, before.tv_nsec);

  // A link planted at the destination is neither followed nor replaced.
  fs::create_symlink(d + "/target", d + "/planted");
  EXPECT_FALSE(FileSystemUtils::CopyFile(P(d + "/source"), P(d + "/planted")));
  // The link's target does not exist, so a copy that followed the link would have created it.
  EXPECT_FALSE(fs::exists(d + "/target"));
  EXPECT_TRUE(fs::is_symlink(d + "/planted"));

  struct Case {
    const char* name;
    std::string source, destination;
  } cases[] = {
      {"missing source", d + "/missing", d + "/c1"},
      {"folder as source", d, d + "/c2"},
      {"missing destination folder", d + "/source", d + "/no/such/c3"},
      {"destination name not UTF-8", d + "/source", d + "/\xff"},
  };
  // Each failure is checked for leftovers at its own destination, because a refused copy must not
  // leave an empty or partial file.
  for (const auto& c : cases) {
    EXPECT_FALSE(FileSystemUtils::CopyFile(P(c.source), P(c.destination))) << c.name;
    EXPECT_FALSE(FileSystemUtils::Exists(P(c.destination))) << c.name;
  }
}

// A fork that the destination's file system cannot hold (ext4 keeps about 4 KB
// of attributes per file, tmpfs much more) makes the copy fail after its data
// was written: nothing may be left at the destination.
TEST(FileSystemUtilsTest, CopyFileThatFailsPartWayLeavesNoDestination) {
  ShmDir shm;
  testsupport::TempDir dir;
  if (!shm.ok()) GTEST_SKIP() << "no /dev/shm";
  const std::string source = shm.Path() + "/big-fork";
  testsupport::WriteFile(source, std::string(50000, 'x'));
  // 16000 bytes are well beyond the roughly 4 KB that ext4 allows, which makes the attribute step
  // fail at the destination.
  const auto fork = Bytes(16000, 1);
  if (platform::WriteResourceFork(source, fork) != platform::kNoErr)
    GTEST_SKIP() << "this tmpfs keeps no large user attributes";
  // Tries the limit on a separate file instead of asking for the file system type. If the fork
  // fits here, the copy would succeed and there would be nothing to test.
  std::string probe = dir.Path() + "/probe";
  testsupport::WriteFile(probe, "");
  if (platform::WriteResourceFork(probe, fork) == platform::kNoErr)
    GTEST_SKIP() << "/tmp holds a 16 KB attribute: no failure to provoke";

  const std::string destination = dir.Path() + "/copy";
  EXPECT_FALSE(FileSystemUtils::CopyFile(P(source), P(destination)));
  // symlink_status does not follow links, so even a dangling link left at the destination would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
  EXPECT_EQ(Fork(source), fork);  // the source is untouched
  // Moving across devices fails the same way and keeps the source.
  EXPECT_FALSE(FileSystemUtils::MoveFile(P(source), P(destination)));
  // A move across file systems may remove the source only after the copy is complete; otherwise
  // this failure would lose the file.
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
}

TEST(FileSystemUtilsTest, CopyFileToTempMakesAPrivateCopyInTmp) {
  testsupport::TempDir dir;
  const std::string source = dir.Path() + "/source";
  MakeMacFile(source, "contents", Bytes(10, 9));
  ::chmod(source.c_str(), 0644);
  // A recognisable start value: the successful call has to replace it, while the failing calls
  // further down have to leave theirs alone.
  FileSystemPath copy("/untouched");
  ASSERT_TRUE(FileSystemUtils::CopyFileToTemp(P(source), copy));
  const std::string text = copy.AsUTF8String();
  // The copy lies directly in /tmp, outside the TempDir, so it needs its own removal. The
  // destructor does this however the test ends.
  struct Remove {
    std::string path;
    ~Remove() { ::unlink(path.c_str()); }
  } cleanup{text};
  EXPECT_TRUE(std::regex_match(text, std::regex("/tmp/\\.temp[A-Za-z0-9]{6}"))) << text;
  EXPECT_EQ(testsupport::ReadFile(text), "contents");
  EXPECT_EQ(Fork(text), Bytes(10, 9));
  // The copy has the source's 0644, not the 0600 with which temporary files are usually created.
  EXPECT_EQ(fs::status(text).permissions(), fs::perms(0644));

  FileSystemPath untouched("/untouched");
  EXPECT_FALSE(FileSystemUtils::CopyFileToTemp(P(dir.Path()), untouched));
  EXPECT_FALSE(FileSystemUtils::CopyFileToTemp(P(dir.Path() + "/missing"), untouched));
  EXPECT_EQ(untouched.AsUTF8String(), "/untouched");
}

TEST(FileSystemUtilsTest, MoveFileRefusesWithoutChangingAnything) {
  testsupport::TempDir dir;
  const std::string d = dir.Path();
  testsupport::WriteFile(d + "/a", "a");
  testsupport::WriteFile(d + "/b", "b");
  fs::create_directory(d + "/folder");
  // Used both as a destination and as a source. MoveFile must refuse it each time, although it
  // leads to a regular file.
  fs::create_symlink(d + "/a", d + "/link");
  struct Case {
    const char* name;
    std::string from, to;
  } cases[] = {
      {"existing destination", d + "/a", d + "/b"},
      {"dangling link at destination", d + "/a", d + "/link"},
      {"missing source", d + "/missing", d + "/c"},
      {"folder as source", d + "/folder", d + "/c"},
      {"link as source", d + "/link", d + "/c"},
  };
  for (const auto& c : cases) EXPECT_FALSE(FileSystemUtils::MoveFile(P(c.from), P(c.to))) << c.name;
  EXPECT_EQ(testsupport::ReadFile(d + "/a"), "a");
  EXPECT_EQ(testsupport::ReadFile(d + "/b"), "b");
  // Three of the refused cases share this destination, so a file left by one of them would show
  // here.
  EXPECT_FALSE(fs::exists(d + "/c"));
  EXPECT_TRUE(fs::is_directory(d + "/folder"));

  // A plain move with valid arguments, to show that the refusals above do not come from the folder
  // or the source file.
  ASSERT_TRUE(FileSystemUtils::MoveFile(P(d + "/a"), P(d + "/moved")));
  EXPECT_FALSE(fs::exists(d + "/a"));
  EXPECT_EQ(testsupport::ReadFile(d + "/moved"), "a");
}

TEST(FileSystemUtilsTest, MoveFileAcrossDevicesKeepsTheResourceFork) {
  ShmDir shm;
  testsupport::TempDir dir;
  if (!shm.ok()) GTEST_SKIP() << "no /dev/shm";
  struct stat a, b;
  ASSERT_EQ(::stat(shm.Path().c_str(), &a), 0);
  ASSERT_EQ(::stat(dir.Path().c_str(), &b), 0);
  // On a shared file system a plain rename would do, and the path that copies between devices
  // would not be exercised.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm and /tmp share a file system";
  const std::string source = shm.Path() + "/file";
  testsupport::WriteFile(source, "probe");
  // Tests for attribute support with a small fork first, so that a tmpfs without it leads to a
  // skip and not to a failure in MakeMacFile, which then replaces both data and fork.
  if (platform::WriteResourceFork(source, Bytes(8, 0)) != platform::kNoErr)
    GTEST_SKIP() << "this tmpfs keeps no user attributes";
  MakeMacFile(source, std::string(40000, 'm'), Bytes(2000, 5));
  ::chmod(source.c_str(), 0600);

  const std::string destination = dir.Path() + "/moved";
  // A rename cannot cross file systems, so success means that data, attributes and mode were
  // recreated at the destination and the source was removed.
  ASSERT_TRUE(FileSystemUtils::MoveFile(P(source), P(destination)));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(testsupport::ReadFile(destination), std::string(40000, 'm'));
  EXPECT_EQ(Fork(destination), Bytes(2000, 5));
  EXPECT_EQ(platform::GetFileType(Info(destination)), platform::FourCharCode("TEXT"));
  EXPECT_EQ(fs::status(destination).permissions(), fs::perms(0600));
}

TEST(FileSystemUtilsTest, SwapFilesExchangesContentsAndForks) {
  testsupport::TempDir dir;
  const std::string first = dir.Path() + "/first", second = dir.Path() + "/second";
  // Only the first file has a fork. After the swap it must have none, which shows that the fork is
  // exchanged and not merely copied over.
  MakeMacFile(first, "one", Bytes(100, 1));
  testsupport::WriteFile(second, "two");
  ASSERT_TRUE(FileSystemUtils::SwapFiles(P(first), P(second)));
  EXPECT_EQ(testsupport::ReadFile(first), "two");
  EXPECT_EQ(testsupport::ReadFile(second), "one");
  EXPECT_TRUE(Fork(first).empty());
  EXPECT_EQ(Fork(second), Bytes(100, 1));

  fs::create_directory(dir.Path() + "/folder");
  EXPECT_FALSE(FileSystemUtils::SwapFiles(P(first), P(dir.Path() + "/missing")));
  EXPECT_FALSE(FileSystemUtils::SwapFiles(P(dir.Path() + "/folder"), P(first)));
  // Still "two" from the successful swap: neither refused call may have moved this file away.
  EXPECT_EQ(testsupport::ReadFile(first), "two");
}

TEST(FileSystemUtilsTest, SwapFilesAcrossDevicesFallsBackToMoves) {
  ShmDir shm;
  testsupport::TempDir dir;
  if (!shm.ok()) GTEST_SKIP() << "no /dev/shm";
  // Devices are not compared here, because the expected result is the same if both folders share a
  // file system.
  const std::string first = dir.Path() + "/first", second = shm.Path() + "/second";
  testsupport::WriteFile(first, "one");
  testsupport::WriteFile(second, "two");
  ASSERT_TRUE(FileSystemUtils::SwapFiles(P(first), P(second)));
  EXPECT_EQ(testsupport::ReadFile(first), "two");
  EXPECT_EQ(testsupport::ReadFile(second), "one");
  // No temporary file is left beside either of them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(shm.Path()), fs::directory_iterator()), 1);
}

TEST(FileSystemUtilsTest, LoadFileContents) {
  testsupport::TempDir dir;
  const std::string d = dir.Path();
  // 49169 bytes: three blocks of 16384 and a rest of 17, so an error at a block boundary or in the
  // last partial block shows up.
  std::string big(3 * 16384 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 13);
  testsupport::WriteFile(d + "/big", big);
  testsupport::WriteFile(d + "/empty", "");
  fs::create_symlink(d + "/big", d + "/link");

  // Starts filled, because loading an empty file must clear old contents instead of leaving or
  // extending them.
  std::vector<unsigned char> contents{1, 2, 3};
  ASSERT_TRUE(FileSystemUtils::LoadFileContents(P(d + "/empty"), contents));
  EXPECT_TRUE(contents.empty());
  // Unlike the queries on the path itself, loading follows a link and delivers the target's bytes.
  ASSERT_TRUE(FileSystemUtils::LoadFileContents(P(d + "/link"), contents));
  EXPECT_EQ(std::string(contents.begin(), contents.end()), big);
  // A failed load must leave the caller's bytes in place.
  contents = {9};
  EXPECT_FALSE(FileSystemUtils::LoadFileContents(P(d + "/missing"), contents));
  EXPECT_EQ(contents, std::vector<unsigned char>{9});
  // A size of 0 is taken as it is, without opening the file: a pipe that
  // nobody writes would block an open.
  ASSERT_EQ(::mkfifo((d + "/pipe").c_str(), 0600), 0);
  contents = {9};
  EXPECT_TRUE(FileSystemUtils::LoadFileContents(P(d + "/pipe"), contents));
  EXPECT_TRUE(contents.empty());
}

TEST(FileSystemUtilsTest, DirectoriesCreateAndDelete) {
  testsupport::TempDir dir;
  const std::string d = dir.Path();
  // Fixes the umask so that the modes below can be predicted. With false as the last argument 0775
  // is reduced to 0755; with true the folder gets 0775 exactly.
  mode_t saved = ::umask(022);
  ASSERT_TRUE(FileSystemUtilsMac::CreateDirectory(P(d + "/masked"), 0775, false));
  ASSERT_TRUE(FileSystemUtilsMac::CreateDirectory(P(d + "/exact"), 0775, true));
  ASSERT_TRUE(FileSystemUtilsMac::CreateDirectoryPath(P(d + "/x/y/z"), 0770, true));
  ::umask(saved);
  EXPECT_EQ(fs::status(d + "/masked").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(d + "/exact").permissions(), fs::perms(0775));
  // Each newly made level needs the exact mode, not just the last. Under umask 022 an uncorrected
  // level would show 0750.
  for (const char* level : {"/x", "/x/y", "/x/y/z"})
    EXPECT_EQ(fs::status(d + level).permissions(), fs::perms(0770)) << level;
  EXPECT_FALSE(FileSystemUtilsMac::CreateDirectory(P(d + "/exact"), 0755, false));
  EXPECT_FALSE(FileSystemUtilsMac::CreateDirectory(P(d + "/no/parent"), 0755, false));

  testsupport::WriteFile(d + "/file", "x");
  // An entry that already exists at the full path counts as success, even a regular file, but
  // nothing can be created below a file.
  EXPECT_TRUE(FileSystemUtilsMac::CreateDirectoryPath(P(d + "/file"), 0755, false));
  EXPECT_FALSE(FileSystemUtilsMac::CreateDirectoryPath(P(d + "/file/below"), 0755, false));

  EXPECT_FALSE(FileSystemUtilsMac::DeleteDirectory(P(d + "/x"), true));  // not empty
  EXPECT_FALSE(FileSystemUtilsMac::DeleteDirectory(P(d + "/file"), false));
  // Folders go from the inside out: x was refused above while it held y, and y can go only once z
  // is gone.
  EXPECT_TRUE(FileSystemUtilsMac::DeleteDirectory(P(d + "/x/y/z"), false));
  EXPECT_TRUE(FileSystemUtils::DeleteFile(P(d + "/x/y"), false));  // an empty folder goes too
  EXPECT_FALSE(FileSystemUtils::DeleteFile(P(d + "/x"), false) && fs::exists(d + "/x/y"));

  fs::create_symlink(d + "/file", d + "/link");
  // Deleting a link removes the link alone; the file it leads to stays. The second attempt fails
  // because the link is gone.
  EXPECT_TRUE(FileSystemUtils::DeleteFile(P(d + "/link"), true));
  EXPECT_TRUE(fs::exists(d + "/file"));
  EXPECT_FALSE(FileSystemUtils::DeleteFile(P(d + "/link"), true));
}

TEST(FileSystemUtilsTest, ChildrenForDirectory) {
  testsupport::TempDir dir;
  const std::string d = dir.Path();
  // The stale entry must disappear: a successful listing replaces the vector's contents, even with
  // nothing.
  std::vector<FileSystemPath> children{P("/stale")};
  fs::create_directory(d + "/empty");
  ASSERT_TRUE(FileSystemUtils::ChildrenForDirectory(P(d + "/empty"), children));
  EXPECT_TRUE(children.empty());

  testsupport::WriteFile(d + "/.hidden", "");
  testsupport::WriteFile(d + "/visible", "");
  // Files, hidden files and folders are all listed, as full paths and without the "." and ".."
  // entries. The folder made above is therefore among the results.
  ASSERT_TRUE(FileSystemUtils::ChildrenForDirectory(P(d), children));
  std::vector<std::string> names;
  for (const auto& child : children) names.push_back(child.AsUTF8String());
  // Directory order is unspecified, so the names are sorted before comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{d + "/.hidden", d + "/empty", d + "/visible"}));

  // On failure, for a missing folder or for a file, the previous list has to survive.
  children = {P("/kept")};
  EXPECT_FALSE(FileSystemUtils::ChildrenForDirectory(P(d + "/missing"), children));
  EXPECT_FALSE(FileSystemUtils::ChildrenForDirectory(P(d + "/visible"), children));
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].AsUTF8String(), "/kept");
}

TEST(FileSystemUtilsTest, TemporaryNamesAndFolders) {
  testsupport::TempDir dir;
  FileSystemPath name("/untouched");
  ASSERT_TRUE(FileSystemUtils::TempFilenameInDirectory(P(dir.Path()), name));
  EXPECT_EQ(name.Parent().AsUTF8String(), dir.Path());
  EXPECT_TRUE(std::regex_match(name.NameAsUTF8String(), std::regex("\\.temp[A-Za-z0-9]{6}")));
  // The pattern above would also accept six X characters, so an unfilled template needs this
  // separate check.
  EXPECT_NE(name.NameAsUTF8String(), ".tempXXXXXX");
  EXPECT_FALSE(FileSystemUtils::Exists(name));  // nothing is created

  FileSystemPath tmp("/x");
  EXPECT_TRUE(FileSystemUtils::GetTempDirectory(tmp));
  EXPECT_EQ(tmp.AsUTF8String(), "/tmp");

  FileSystemPath folder("/x");
  ASSERT_TRUE(FileSystemUtilsMac::CreateTemporaryDirectory(folder));
  const std::string text = folder.AsUTF8String();
  EXPECT_TRUE(std::regex_match(text, std::regex("/tmp/\\.tempdir[A-Za-z0-9]{8}"))) << text;
  EXPECT_EQ(fs::status(text).permissions(), fs::perms(0700));
  // The folder lies in /tmp outside the TempDir, so the test has to remove it itself.
  EXPECT_TRUE(FileSystemUtilsMac::DeleteDirectory(folder, false));
}

TEST(FileSystemUtilsTest, MoveToTemporaryNames) {
  const std::string root = testsupport::CurrentRoot().Path();
  const std::string file = root + "/Library/Preferences/settings";
  testsupport::WriteFile(file, "prefs");
  FileSystemPath moved("/untouched");
  // A sibling keeps the same parent folder, and only the name changes. The new path feeds the next
  // move.
  ASSERT_TRUE(FileSystemUtilsMac::MoveFileToSiblingTemp(P(file), moved));
  EXPECT_EQ(moved.Parent().AsUTF8String(), root + "/Library/Preferences");
  EXPECT_EQ(testsupport::ReadFile(moved.AsUTF8String()), "prefs");
  EXPECT_FALSE(fs::exists(file));

  // The start-up volume's cleanup folder lies inside the system root.
  FileSystemPath cleaned("/untouched");
  ASSERT_TRUE(FileSystemUtilsMac::MoveFileToTemp(moved, cleaned));
  // The folder name carries the effective user ID, so the expected path is built at run time.
  EXPECT_EQ(
      cleaned.Parent().AsUTF8String(),
      root + "/private/var/tmp/folders." + std::to_string(::geteuid()) + "/Cleanup At Startup");
  EXPECT_EQ(testsupport::ReadFile(cleaned.AsUTF8String()), "prefs");

  // A simulated volume keeps its own.
  fs::create_directories(root + "/Volumes/Disc");
  // Describes /Volumes/Disc as a volume of its own. It has to be in place before the move below,
  // whose destination depends on the volume the file is on.
  testsupport::WriteFile(root + "/etc/simulated-volumes.conf",
                         "/ case-sensitive=0\n/Volumes/Disc removable=1\n");
  testsupport::WriteFile(root + "/Volumes/Disc/file", "disc");
  ASSERT_TRUE(FileSystemUtilsMac::MoveFileToTemp(P(root + "/Volumes/Disc/file"), cleaned));
  EXPECT_EQ(cleaned.Parent().AsUTF8String(), root + "/Volumes/Disc/.TemporaryItems/folders." +
                                                 std::to_string(::geteuid()) +
                                                 "/Cleanup At Startup");

  FileSystemPath untouched("/untouched");
  // A folder and a missing file are both refused, and the output path keeps its value.
  EXPECT_FALSE(FileSystemUtilsMac::MoveFileToTemp(P(root + "/Library"), untouched));
  EXPECT_FALSE(FileSystemUtilsMac::MoveFileToSiblingTemp(P(root + "/missing"), untouched));
  EXPECT_EQ(untouched.AsUTF8String(), "/untouched");
}

TEST(FileSystemUtilsTest, SymbolicLinks) {
  testsupport::TempDir dir;
  const std::string d = dir.Path();
  // 3003 bytes: beyond a 1024-byte buffer but below the Linux path limit of 4096, so the link can
  // be created and must be read back whole.
  const std::string longTarget = "../" + std::string(3000, 'l');
  struct Case {
    const char* name;
    std::string target;
  } cases[] = {
      {"relative", "../other/file"},
      {"absolute", "/etc/hosts"},
      {"dangling", "no such file"},
      {"longer than 1024 bytes", longTarget},
  };
  for (const auto& c : cases) {
    FileSystemPath link = P(d + "/" + c.name);
    // The target is stored as plain text and is neither resolved nor required to exist, so
    // relative and dangling ones come back unchanged.
    ASSERT_TRUE(FileSystemUtilsMac::CreateSymlink(link, c.target)) << c.name;
    std::string target;
    ASSERT_TRUE(FileSystemUtilsMac::GetSymlinkDestination(link, target)) << c.name;
    EXPECT_EQ(target, c.target) << c.name;
    // An existing link is not replaced, even by a new link.
    EXPECT_FALSE(FileSystemUtilsMac::CreateSymlink(link, "elsewhere")) << c.name;
  }
  testsupport::WriteFile(d + "/file", "");
  // Must survive both failures: a path that is not a link, and one that does not exist.
  std::string target = "kept";
  EXPECT_FALSE(FileSystemUtilsMac::GetSymlinkDestination(P(d + "/file"), target));
  EXPECT_FALSE(FileSystemUtilsMac::GetSymlinkDestination(P(d + "/missing"), target));
  EXPECT_EQ(target, "kept");
}

// Appending is not validated, so a zero byte can reach a path: no operation
// may then act on the shorter path the OS would see.
TEST(FileSystemUtilsTest, ZeroByteInAnAppendedSegmentIsRefused) {
  testsupport::TempDir dir;
  const std::string d = dir.Path();
  testsupport::WriteFile(d + "/keep", "keep");
  fs::create_directory(d + "/folder");
  FileSystemPath bad = P(d);
  // The explicit length is needed, as a plain literal would end at the zero byte: nine bytes here,
  // of which the OS would see only "keep", a file that does exist.
  bad.AppendUTF8Segment(std::string("keep\0.txt", 9));
  FileSystemPath badFolder = P(d);
  badFolder.AppendUTF8Segment(std::string("folder\0x", 8));
  bool flag = false;
  std::vector<unsigned char> contents;
  EXPECT_FALSE(FileSystemUtils::Exists(bad));
  EXPECT_FALSE(FileSystemUtils::DeleteFile(bad, false));
  EXPECT_FALSE(FileSystemUtils::LoadFileContents(bad, contents));
  EXPECT_FALSE(FileSystemUtilsMac::SetMode(bad, 0777));
  EXPECT_FALSE(FileSystemUtilsMac::IsRegularFile(bad, flag));
  EXPECT_FALSE(FileSystemUtilsMac::DeleteDirectory(badFolder, false));
  EXPECT_FALSE(FileSystemUtils::CopyFile(P(d + "/keep"), bad));
  EXPECT_FALSE(FileSystemUtilsMac::CreateSymlink(bad, "x"));
  // These checks show that the calls did not act on the shortened paths: the file still has its
  // contents and mode, and the folder is still there.
  EXPECT_EQ(testsupport::ReadFile(d + "/keep"), "keep");
  EXPECT_EQ(fs::status(d + "/keep").permissions(), fs::perms(0644));
  EXPECT_TRUE(fs::is_directory(d + "/folder"));
}

TEST(FileSystemUtilsTest, MembersWithoutAMeaningHere) {
  // Both calls are expected to report failure and to leave their output argument alone.
  std::vector<std::string> drives{"kept"};
  EXPECT_FALSE(FileSystemUtils::GetRemovableDrives(drives));
  EXPECT_EQ(drives, std::vector<std::string>{"kept"});
  FileSystemPath path("/untouched");
  EXPECT_FALSE(FileSystemUtils::ExpandInlineFolderTokens("[VeltoCommon]/x", path));
  EXPECT_EQ(path.AsUTF8String(), "/untouched");
}

TEST(FileSystemUtilsTest, SetWorkingDirectory) {
  testsupport::TempDir dir;
  // A default-constructed path yields the current working directory. It belongs to the whole
  // process, so it is saved here and restored at the end, before the temporary folder is removed.
  const std::string saved = FileSystemPath().AsUTF8String();
  ASSERT_TRUE(FileSystemUtils::SetWorkingDirectory(P(dir.Path())));
  EXPECT_EQ(FileSystemPath().AsUTF8String(), dir.Path());
  EXPECT_FALSE(FileSystemUtils::SetWorkingDirectory(P(dir.Path() + "/missing")));
  EXPECT_TRUE(FileSystemUtils::SetWorkingDirectory(P(saved)));
}

}  // namespace

namespace {

TEST(FileSystemUtilsTest, LoadFileContentsGathersShortReads) {
  FileSystemFaults::ResetOnExit reset;
  testsupport::TempDir dir;
  std::string big(3 * 16384 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + 1);
  testsupport::WriteFile(dir.Path() + "/big", big);
  // The loader must go on reading until it has the whole file, since one read may return less than
  // was asked for. With a limit of 7 this takes at least 7025 reads: 7024 full ones make 49168
  // bytes, and one more brings the last byte. The final limit also leaves a single byte over.
  for (size_t limit : {size_t(1), size_t(7), size_t(16383), big.size() - 1}) {
    FileSystemFaults::SetReadSizeLimit(limit);
    std::vector<unsigned char> contents;
    ASSERT_TRUE(FileSystemUtils::LoadFileContents(P(dir.Path() + "/big"), contents)) << limit;
    EXPECT_EQ(std::string(contents.begin(), contents.end()), big) << limit;
  }
}

TEST(FileSystemUtilsTest, MoveFileNeverReplacesAFileMadeJustBeforeTheRename) {
  FileSystemFaults::ResetOnExit reset;
  testsupport::TempDir dir;
  const std::string d = dir.Path();
  testsupport::WriteFile(d + "/source", "source");
  int calls = 0;
  // The hook creates the destination after MoveFile has started and just before the rename. An
  // earlier check for an existing file cannot see it, so the rename step itself must refuse to
  // replace.
  FileSystemFaults::SetBeforeRenameHook([&](std::string const& from, std::string const& to) {
    ++calls;
    EXPECT_EQ(from, d + "/source");
    testsupport::WriteFile(to, "newcomer");
  });
  EXPECT_FALSE(FileSystemUtils::MoveFile(P(d + "/source"), P(d + "/destination")));
  // Proves that the hook ran; without it there would have been no newcomer to protect.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(testsupport::ReadFile(d + "/destination"), "newcomer");
  EXPECT_EQ(testsupport::ReadFile(d + "/source"), "source");
}

TEST(FileSystemUtilsTest, TheFaultSeamFailsExactlyTheOperationItWasToldTo) {
  FileSystemFaults::ResetOnExit reset;
  testsupport::TempDir dir;
  const std::string d = dir.Path();
  for (char const* name : {"a", "b", "c"}) testsupport::WriteFile(d + "/" + name, name);
  std::vector<std::string> seen;
  FileSystemFaults::SetOperationHook([&](FileSystemFaults::Operation, std::string const& path) {
    // Cuts off the folder and the slash after it, so that d + "/a" is recorded as "a".
    seen.push_back(path.substr(d.size() + 1));
  });
  // The second operation is to fail. Deleting a is the first and passes, and copying b is the
  // second and fails.
  FileSystemFaults::FailNthOperation(2);
  EXPECT_TRUE(FileSystemUtils::DeleteFile(P(d + "/a")));
  // Becomes true only when the failure has really happened, not when it is requested.
  EXPECT_FALSE(FileSystemFaults::HasInjectedFailure());
  EXPECT_FALSE(FileSystemUtils::CopyFile(P(d + "/b"), P(d + "/copy")));
  EXPECT_TRUE(FileSystemFaults::HasInjectedFailure());
  EXPECT_FALSE(fs::exists(d + "/copy"));
  // Once only: the next operations go through again.
  EXPECT_TRUE(FileSystemUtils::CopyFile(P(d + "/b"), P(d + "/copy")));
  EXPECT_TRUE(FileSystemUtilsMac::CreateDirectory(P(d + "/folder"), 0755, true));
  // The failed copy counts too: delete, failed copy, copy, create folder. The hook saw b only once
  // for the two copies, and under its source path.
  EXPECT_EQ(FileSystemFaults::OperationCount(), 4u);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "folder"}));

  FileSystemFaults::Reset();
  EXPECT_EQ(FileSystemFaults::OperationCount(), 0u);
  FileSystemFaults::FailNthOperation(1);
  EXPECT_FALSE(FileSystemUtilsMac::DeleteDirectory(P(d + "/folder")));
  EXPECT_TRUE(fs::is_directory(d + "/folder"));
  // Requested again without a reset in between, so the number counts from this call and not from
  // the start of the test. The file c exists, so the load can fail only through the injected
  // fault.
  FileSystemFaults::FailNthOperation(1);
  std::vector<unsigned char> contents;
  EXPECT_FALSE(FileSystemUtils::LoadFileContents(P(d + "/c"), contents));
}

}  // namespace
