/*
 * Checks which texts FileSystemPath accepts, how it trims, splits and joins them, and when two
 * paths count as equal. The text tests run from tables and need no items on disk. Equality looks
 * at the file system, so its tests first create files, links and folders, and one compares system
 * roots declared with different case sensitivity. The validators answer 0 for a usable path, 2 for
 * one that is too long and 3 for one that is empty, relative or holds a zero byte; the constructor
 * throws for the nonzero answers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtils.h"
#include "support/TestSystemRoot.h"

namespace {

// Restores the working folder that a test changes.
class WorkingDirectory {
 public:
  // The default FileSystemPath is the current folder, saved before chdir changes it. If chdir
  // fails, the constructor throws and the destructor does not run, which is right because nothing
  // has changed yet.
  explicit WorkingDirectory(const std::string& path) : saved_(FileSystemPath().AsUTF8String()) {
    if (::chdir(path.c_str()) != 0) throw std::runtime_error("chdir " + path);
  }
  // A destructor has no way to report a failed chdir, so the result is dropped on purpose.
  ~WorkingDirectory() { (void)::chdir(saved_.c_str()); }

 private:
  std::string saved_;
};

std::string Component(size_t length) { return std::string(length, 'c'); }

// A path of exactly `length` bytes made of components of at most 200 bytes.
std::string PathOfLength(size_t length) {
  // For 1024 the loop adds five components of 201 bytes with their slash, 1005 in all, and the
  // last one gets 1024 - 1005 - 1 = 18 bytes. The length must be at least 1, or the subtraction
  // below wraps around.
  std::string path;
  while (path.size() + 201 < length) path += "/" + Component(200);
  path += "/" + Component(length - path.size() - 1);
  return path;
}

TEST(FileSystemPathTest, ValidationTable) {
  // Two limits apply: 1024 bytes for the whole path and 255 for one component. The 1025-byte path
  // has short components, so the total alone makes it fail. Texts with a zero byte are given an
  // explicit length, since a plain literal would end at that byte; "/tmp/a", the zero and "/etc"
  // make 11.
  struct Case {
    const char* name;
    std::string text;
    int expected;
  } cases[] = {
      {"root", "/", 0},
      {"double slash", "//", 0},
      {"empty component inside", "/a//", 0},
      {"dots kept", "/a/./b/../c", 0},
      {"1024 bytes", PathOfLength(1024), 0},
      {"1025 bytes", PathOfLength(1025), 2},
      {"last component 255", "/" + Component(255), 0},
      {"last component 256", "/" + Component(256), 2},
      {"inner component 255", "/" + Component(255) + "/x", 0},
      {"inner component 256", "/" + Component(256) + "/x", 2},
      {"empty", "", 3},
      {"relative", "a/b", 3},
      {"zero byte inside", std::string("/tmp/a\0/etc", 11), 3},
      {"zero byte at end", std::string("/a\0", 3), 3},
  };
  for (const auto& c : cases) {
    // Both validators must give the same answer, and the constructor must accept exactly the texts
    // for which that answer is 0.
    EXPECT_EQ(FileSystemUtils::ValidateUTF8FullPathString(c.text), c.expected) << c.name;
    EXPECT_EQ(FileSystemUtils::ValidateNativeFullPathString(c.text), c.expected) << c.name;
    if (c.expected == 0) {
      EXPECT_NO_THROW(FileSystemPath{c.text}) << c.name;
    } else {
      // Written out instead of EXPECT_THROW because the message is checked too. It is the same for
      // codes 2 and 3, so a caller who needs the reason has to ask a validator.
      try {
        FileSystemPath path(c.text);
        ADD_FAILURE() << c.name << ": no exception";
      } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "Invalid path passed to FileSystemPath constructor.") << c.name;
      }
    }
  }
}

// Trailing slashes go, however many there are, but the root keeps one. Dot components stay as
// written, because resolving ".." by text could name another item when a link is on the way.
TEST(FileSystemPathTest, TextIsKeptWithoutTrailingSlash) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"/", "/"}, {"//", "/"}, {"/a//", "/a"}, {"/a/./b/../c", "/a/./b/../c"}, {"/a/b/", "/a/b"}};
  for (const auto& c : cases) {
    FileSystemPath path(c.text);
    EXPECT_EQ(path.AsUTF8String(), c.expected) << c.text;
    EXPECT_EQ(path.AsNative(), c.expected) << c.text;
  }
}

// The root is its own parent and its own name, so a loop that climbs with Parent() must stop at
// "/" and not wait for an empty path.
TEST(FileSystemPathTest, ParentAndName) {
  struct Case {
    const char* text;
    const char* parent;
    const char* name;
  } cases[] = {
      {"/", "/", "/"},
      {"/a", "/", "a"},
      {"/a/b", "/a", "b"},
      {"/a/b.txt", "/a", "b.txt"},
  };
  for (const auto& c : cases) {
    FileSystemPath path(c.text);
    EXPECT_EQ(path.Parent().AsUTF8String(), c.parent) << c.text;
    EXPECT_EQ(path.NameAsUTF8String(), c.name) << c.text;
    EXPECT_EQ(path.NameAsNative(), c.name) << c.text;
  }
}

// One slash joins base and segment: leading slashes of the segment are dropped, and the root gets
// no second one. A trailing slash survives here, unlike in the constructor, so "/a" with "//b/"
// gives "/a/b/" and with an empty segment "/a/".
TEST(FileSystemPathTest, AppendSegment) {
  struct Case {
    const char* base;
    const char* segment;
    const char* expected;
  } cases[] = {
      {"/", "x", "/x"},
      {"/a", "//b/", "/a/b/"},
      {"/a", "b/c", "/a/b/c"},
      {"/a", "", "/a/"},
  };
  for (const auto& c : cases) {
    FileSystemPath path(c.base);
    EXPECT_EQ(path.AppendUTF8Segment(c.segment).AsUTF8String(), c.expected) << c.base << c.segment;
    // A new object, so this append starts from the base whatever the first one did to its path.
    FileSystemPath native(c.base);
    EXPECT_EQ(native.AppendNativeSegment(c.segment).AsUTF8String(), c.expected);
  }
}

TEST(FileSystemPathTest, PathFromUTF8AgainstAKnownWorkingDirectory) {
  testsupport::TempDir dir;
  // Declared after dir and therefore destroyed first, so the process has left the folder before
  // dir goes away.
  WorkingDirectory cwd(dir.Path());
  EXPECT_EQ(FileSystemPath().AsUTF8String(), dir.Path());
  EXPECT_EQ(FileSystemPath::PathFromUTF8("b").AsUTF8String(), dir.Path() + "/b");
  EXPECT_EQ(FileSystemPath::PathFromNative("b/c").AsUTF8String(), dir.Path() + "/b/c");
  // Empty text counts as relative and is joined like an empty segment, which leaves the slash at
  // the end. The absolute text below ignores the working folder and loses its trailing slash.
  EXPECT_EQ(FileSystemPath::PathFromUTF8("").AsUTF8String(), dir.Path() + "/");
  EXPECT_EQ(FileSystemPath::PathFromUTF8("/x/y/").AsUTF8String(), "/x/y");
  EXPECT_THROW(FileSystemPath::PathFromUTF8("/" + Component(256)), std::runtime_error);
}

TEST(FileSystemPathTest, EqualityFollowsSymbolicAndHardLinks) {
  testsupport::TempDir dir;
  const std::string file = dir.Path() + "/file";
  testsupport::WriteFile(file, "data");
  ASSERT_EQ(::symlink(file.c_str(), (dir.Path() + "/soft").c_str()), 0);
  ASSERT_EQ(::link(file.c_str(), (dir.Path() + "/hard").c_str()), 0);
  // Holds the same bytes as the first file, so a comparison by content would wrongly call them
  // equal.
  testsupport::WriteFile(dir.Path() + "/other", "data");

  FileSystemPath path(file);
  EXPECT_TRUE(path == FileSystemPath(dir.Path() + "/soft"));
  EXPECT_TRUE(path == FileSystemPath(dir.Path() + "/hard"));
  EXPECT_TRUE(path == FileSystemPath(dir.Path() + "/./file"));
  EXPECT_FALSE(path == FileSystemPath(dir.Path() + "/other"));
  EXPECT_TRUE(path != FileSystemPath(dir.Path() + "/other"));
  // A missing name beside the file is another object.
  EXPECT_FALSE(path == FileSystemPath(dir.Path() + "/missing"));
  // Neither name exists, so the names themselves decide.
  EXPECT_FALSE(FileSystemPath(dir.Path() + "/xa") == FileSystemPath(dir.Path() + "/ya"));
}

// The missing tail of a path compares as the volume of its deepest existing
// ancestor demands: the system root is declared case-insensitive by default,
// the real /tmp (ext4 or tmpfs) is case-sensitive.
TEST(FileSystemPathTest, MissingTailFollowsDeclaredCaseSensitivity) {
  const std::string root = testsupport::CurrentRoot().Path();
  // With this folder in place just the last name is missing; in the comparisons after it the
  // missing part begins directly below the root.
  ASSERT_EQ(::mkdir((root + "/Users/x").c_str(), 0755), 0);
  EXPECT_TRUE(FileSystemPath(root + "/Users/x/new") == FileSystemPath(root + "/Users/x/NEW"));
  EXPECT_TRUE(FileSystemPath(root + "/Missing") == FileSystemPath(root + "/missing"));
  // Folding has to reach beyond ASCII: Ä and ä must match, and in the first of two missing
  // components.
  EXPECT_TRUE(FileSystemPath(root + "/Ärger/ß") == FileSystemPath(root + "/ärger/ß"));
  EXPECT_FALSE(FileSystemPath(root + "/Missing") == FileSystemPath(root + "/missing2"));

  testsupport::TestSystemRoot sensitive({"--case-sensitive"});
  const std::string other = sensitive.Path();
  EXPECT_FALSE(FileSystemPath(other + "/Missing") == FileSystemPath(other + "/missing"));
  // The same spelling still matches, so the refusal above is due to case alone.
  EXPECT_TRUE(FileSystemPath(other + "/Missing") == FileSystemPath(other + "/Missing"));

  testsupport::TempDir dir;  // outside any declared volume
  EXPECT_FALSE(FileSystemPath(dir.Path() + "/Missing") == FileSystemPath(dir.Path() + "/missing"));
}

TEST(FileSystemPathTest, EqualityThrowsForASideThatCannotBeExamined) {
  testsupport::TempDir dir;
  const std::string file = dir.Path() + "/file";
  testsupport::WriteFile(file, "x");
  FileSystemPath good(dir.Path());
  // Looking below a regular file is an error of its own kind, not a plain missing name, so no tail
  // comparison takes place. The two blocks swap the operands to show that the message names the
  // side at fault.
  FileSystemPath throughFile(file + "/below");  // a regular file on the way
  try {
    (void)(throughFile == good);
    ADD_FAILURE() << "no exception";
  } catch (std::runtime_error const& e) {
    EXPECT_STREQ(e.what(),
                 "Comparison of paths cannot succeed because the left-hand-side is invalid.");
  }
  try {
    (void)(good == throughFile);
    ADD_FAILURE() << "no exception";
  } catch (std::runtime_error const& e) {
    EXPECT_STREQ(e.what(),
                 "Comparison of paths cannot succeed because the right-hand-side is invalid.");
  }
}

TEST(FileSystemPathTest, EqualityRefusesTailsThatAreNotUTF8) {
  testsupport::TempDir dir;
  // The bytes 0xff and 0xfe never occur in UTF-8. Construction must still succeed; the exception
  // is expected from the comparison, which needs the tails as text because neither item exists.
  FileSystemPath bad(dir.Path() + "/\xff\xfe");
  FileSystemPath good(dir.Path() + "/x");
  EXPECT_THROW((void)(bad == good), std::runtime_error);
}

}  // namespace
