/*
 * Builds files, folders and application bundles inside a test system root and runs the Mac
 * functions on them: making, reading and retargeting aliases, changing display flags and
 * registering applications. An alias is checked from two sides, by its Finder information and
 * resource fork read through the platform layer, and by resolving it back to a path. Its Finder
 * information carries the alias flag plus a type and creator derived from the target, while its
 * fork holds the record, resource 'alis' 0. The log of Finder refreshes shows which item was
 * announced last.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtilsMac.h"
#include "platform/ApplicationRegistry.h"
#include "platform/FileMetadata.h"
#include "platform/FinderRefreshLog.h"
#include "platform/FourCharCode.h"
#include "platform/PropertyList.h"
#include "platform/ResourceFile.h"
#include "platform/SystemRoot.h"
#include "support/TestSystemRoot.h"

namespace {

using platform::FourCharCode;
namespace fs = std::filesystem;

// Icons with this resource id are expected to be copied from an icon source to an alias; one with
// id 128 is not.
constexpr int16_t kIconID = -16496;

// A folder of the test's system root to build items in.
std::string Area() {
  // Resolve turns a path as seen inside the system root into the real one on disk. Creating a
  // folder that already exists is no error, so the function can be called again.
  const std::string area = testsupport::CurrentRoot().Resolve("/Users/Shared/aliases");
  fs::create_directories(area);
  return area;
}

FileSystemPath P(const std::string& text) { return FileSystemPath(text); }

void SetFinderInfo(const std::string& path, const char* type, const char* creator,
                   uint16_t flags = 0) {
  // Starts from zeroes, so earlier Finder information of the item is replaced as a whole, not
  // merged. The ASSERT below leaves just this helper; the calling test goes on.
  platform::FinderInfo info{};
  platform::SetFileTypeAndCreator(info, FourCharCode(type), FourCharCode(creator));
  platform::SetFinderFlags(info, flags);
  ASSERT_EQ(platform::WriteFinderInfo(path, info), platform::kNoErr) << path;
}

std::string MakeFile(const std::string& path, const char* type = nullptr,
                     const char* creator = nullptr) {
  // The text includes the path, so files made under different names differ in content. Without a
  // type no Finder information is written, which the test of a bare file relies on. When a type is
  // given, a creator must be given too, or a null pointer reaches FourCharCode.
  testsupport::WriteFile(path, "contents of " + path);
  if (type) SetFinderInfo(path, type, creator);
  return path;
}

// An application bundle with an Info.plist and, when asked, its executable.
std::string MakeApp(const std::string& path, const char* creator, bool executable = true,
                    const char* identifier = "com.velto.test") {
  fs::create_directories(path + "/Contents/MacOS");
  // The signature serves as the creator code. The name is the folder name without its extension,
  // so "Writer.app" is later found as "Writer".
  platform::PlistDict info{{"CFBundlePackageType", "APPL"},
                           {"CFBundleSignature", creator},
                           {"CFBundleIdentifier", identifier},
                           {"CFBundleName", fs::path(path).stem().string()},
                           {"CFBundleExecutable", "main"}};
  std::string error;
  EXPECT_TRUE(platform::PropertyList::WriteXmlFile(path + "/Contents/Info.plist",
                                                   platform::PlistValue(info), error))
      << error;
  if (executable) {
    testsupport::WriteFile(path + "/Contents/MacOS/main", "#!/bin/sh\n");
    ::chmod((path + "/Contents/MacOS/main").c_str(), 0755);
  }
  return path;
}

platform::FinderInfo InfoOf(const std::string& path) {
  platform::FinderInfo info{};
  // ASSERT cannot be used in a function that returns a value, so a failed read is recorded and
  // zeroed information returned.
  EXPECT_EQ(platform::ReadFinderInfo(path, info), platform::kNoErr) << path;
  return info;
}

// Reads the fork and parses it in one go. After a failure the caller gets whatever was parsed, so
// tests check the number of resources or a found pointer before using them.
platform::ResourceFile ResourcesOf(const std::string& path) {
  std::vector<uint8_t> fork;
  EXPECT_EQ(platform::ReadResourceFork(path, fork), platform::kNoErr) << path;
  platform::ResourceFile file;
  EXPECT_EQ(platform::ResourceFile::Parse(fork, file), platform::kNoErr) << path;
  return file;
}

std::string TargetOf(const std::string& alias) {
  // The constructor refuses an empty path, so the root serves as a placeholder. The text returned
  // on failure has no leading slash and cannot be mistaken for a real target.
  FileSystemPath target("/");
  if (!FileSystemUtilsMac::GetMacAliasTarget(P(alias), target)) return "(unresolved)";
  return target.AsUTF8String();
}

bool Exists(const std::string& path) {
  struct stat st;
  // With lstat a dangling link still counts as existing, so a leftover link would be noticed too.
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(FileSystemUtilsMacAliasTest, AnAliasOfEachKindOfTarget) {
  const std::string area = Area();
  fs::create_directories(area + "/Plain Folder");
  fs::create_directories(area + "/Tools.bundle/Contents");
  std::string error;
  // BNDL instead of APPL makes this a package that is not an application, so it should get type
  // fpka, not fapa.
  platform::PropertyList::WriteXmlFile(
      area + "/Tools.bundle/Contents/Info.plist",
      platform::PlistValue(
          platform::PlistDict{{"CFBundlePackageType", "BNDL"}, {"CFBundleSignature", "TOOL"}}),
      error);
  struct Case {
    const char* name;
    std::string target;
    const char* type;
    const char* creator;
  } cases[] = {
      {"application bundle", MakeApp(area + "/Velto Reader.app", "VLTR"), "fapa", "VLTR"},
      {"other bundle package", area + "/Tools.bundle", "fpka", "TOOL"},
      {"plain folder", area + "/Plain Folder", "fdrp", "????"},
      {"application file", MakeFile(area + "/Classic App", "APPL", "CLAP"), "adrp", "CLAP"},
      {"document", MakeFile(area + "/Read Me.txt", "TEXT", "ttxt"), "TEXT", "ttxt"},
      {"file without Finder information", MakeFile(area + "/bare"), "\0\0\0\0", "\0\0\0\0"},
  };
  for (const auto& c : cases) {
    const std::string alias = area + "/" + c.name + " alias";
    ASSERT_TRUE(FileSystemUtilsMac::CreateMacAlias(P(alias), P(c.target), nullptr)) << c.name;
    const platform::FinderInfo info = InfoOf(alias);
    // The length 4 is given explicitly because the all-zero codes would otherwise be read as empty
    // strings.
    EXPECT_EQ(platform::GetFileType(info), FourCharCode(std::string_view(c.type, 4))) << c.name;
    EXPECT_EQ(platform::GetFileCreator(info), FourCharCode(std::string_view(c.creator, 4)))
        << c.name;
    // Compared as a whole, so any additional flag fails, such as a custom icon flag when no icon
    // source was given.
    EXPECT_EQ(platform::GetFinderFlags(info), platform::kIsAlias) << c.name;
    // Type and creator take four bytes each and the flags two, so the remaining fields begin at
    // byte 10.
    for (size_t i = 10; i < info.size(); ++i)
      EXPECT_EQ(info[i], 0) << c.name << ": icon location and reserved fields at byte " << i;

    const platform::ResourceFile resources = ResourcesOf(alias);
    ASSERT_EQ(resources.Resources().size(), 1u) << c.name;
    EXPECT_NE(resources.Find(FourCharCode("alis"), 0), nullptr) << c.name;
    EXPECT_TRUE(resources.Resources()[0].name.empty()) << c.name;

    bool isAlias = false;
    EXPECT_TRUE(FileSystemUtilsMac::IsMacAlias(P(alias), isAlias));
    EXPECT_TRUE(isAlias) << c.name;
    EXPECT_EQ(TargetOf(alias), c.target) << c.name;
    // The Finder was told about the target, after every folder above it.
    const auto refreshed = platform::FinderRefreshLog::Recorded();
    // Stops the test here, because back() on an empty list is undefined.
    ASSERT_FALSE(refreshed.empty());
    // The log holds paths as seen inside the system root, so the real path has to be converted
    // before comparing.
    EXPECT_EQ(refreshed.back(), platform::SystemRoot::MacPathOf(c.target)) << c.name;
  }
}

TEST(FileSystemUtilsMacAliasTest, AnIconSourceGivesExactlyItsCustomIconResources) {
  const std::string area = Area();
  const std::string source = MakeFile(area + "/icon source");
  // Of these four resources two qualify, having both an icon type and the custom icon id. The
  // others each miss one condition.
  platform::ResourceFile icons;
  icons.Add({FourCharCode("icns"), kIconID, "icon", 0, {1, 2, 3}});
  icons.Add({FourCharCode("ics#"), kIconID, "", 0, {4, 5}});
  icons.Add({FourCharCode("icns"), 128, "", 0, {9}});      // not the custom-icon id
  icons.Add({FourCharCode("STR "), kIconID, "", 0, {7}});  // not an icon type
  std::vector<uint8_t> fork;
  ASSERT_TRUE(icons.Serialize(fork));
  ASSERT_EQ(platform::WriteResourceFork(source, fork), platform::kNoErr);
  const std::string target = MakeFile(area + "/doc", "TEXT", "ttxt");
  const FileSystemPath sourcePath = P(source);

  const std::string alias = area + "/doc alias";
  ASSERT_TRUE(FileSystemUtilsMac::CreateMacAlias(P(alias), P(target), &sourcePath));
  EXPECT_EQ(platform::GetFinderFlags(InfoOf(alias)), platform::kIsAlias | platform::kHasCustomIcon);
  const platform::ResourceFile made = ResourcesOf(alias);
  // The two icons that qualify plus the alias record.
  EXPECT_EQ(made.Resources().size(), 3u);
  // An ASSERT, because the next line follows the pointer.
  ASSERT_NE(made.Find(FourCharCode("icns"), kIconID), nullptr);
  EXPECT_EQ(made.Find(FourCharCode("icns"), kIconID)->data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(made.Find(FourCharCode("ics#"), kIconID), nullptr);
  EXPECT_NE(made.Find(FourCharCode("alis"), 0), nullptr);
  EXPECT_EQ(TargetOf(alias), target);

  // An icon source without a resource fork fails the creation, leaving nothing.
  const FileSystemPath bare = P(MakeFile(area + "/no fork"));
  // The icon source is optional, but once given it must be usable: creation fails instead of
  // making an alias without the icon.
  EXPECT_FALSE(FileSystemUtilsMac::CreateMacAlias(P(area + "/second alias"), P(target), &bare));
  EXPECT_FALSE(Exists(area + "/second alias"));
}

TEST(FileSystemUtilsMacAliasTest, CreationFailuresLeaveTheFileSystemAsItWas) {
  const std::string area = Area();
  const std::string target = MakeFile(area + "/target", "TEXT", "ttxt");
  const std::string existing = MakeFile(area + "/existing", "PREF", "prfs");
  const auto before = testsupport::ReadFile(existing);

  // An item already at the alias path is never overwritten. Its bytes and its Finder type are
  // compared, since either could change without the other.
  EXPECT_FALSE(FileSystemUtilsMac::CreateMacAlias(P(existing), P(target), nullptr));
  EXPECT_EQ(testsupport::ReadFile(existing), before);
  EXPECT_EQ(platform::GetFileType(InfoOf(existing)), FourCharCode("PREF"));

  EXPECT_FALSE(FileSystemUtilsMac::CreateMacAlias(P(area + "/a1"), P(area + "/missing"), nullptr));
  EXPECT_FALSE(Exists(area + "/a1"));
  // The folder for the alias has to exist beforehand, or creation answers false.
  EXPECT_FALSE(
      FileSystemUtilsMac::CreateMacAlias(P(area + "/no such folder/a2"), P(target), nullptr));

  // A dangling symbolic link where the alias goes is not replaced or followed.
  ASSERT_EQ(::symlink((area + "/elsewhere").c_str(), (area + "/link").c_str()), 0);
  EXPECT_FALSE(FileSystemUtilsMac::CreateMacAlias(P(area + "/link"), P(target), nullptr));
  // This file would appear if the alias were created through the link.
  EXPECT_FALSE(Exists(area + "/elsewhere"));
}

TEST(FileSystemUtilsMacAliasTest, AnAliasFollowsItsTargetAfterAMove) {
  const std::string area = Area();
  fs::create_directories(area + "/old");
  fs::create_directories(area + "/new");
  const std::string target = MakeFile(area + "/old/report.txt", "TEXT", "ttxt");
  const std::string alias = area + "/report alias";
  ASSERT_TRUE(FileSystemUtilsMac::CreateMacAlias(P(alias), P(target), nullptr));
  // Taken before the move, so the bare record is tested as well as the alias file.
  std::vector<unsigned char> record;
  ASSERT_TRUE(FileSystemUtilsMac::GetMacAliasDataForPath(P(target), record));

  // Both the folder and the name change while the inode stays, so no path stored earlier leads to
  // the file any more.
  ASSERT_EQ(::rename(target.c_str(), (area + "/new/renamed.txt").c_str()), 0);
  // Without root the test ends here, having checked creation and the reading of the record but not
  // the following of the move.
  if (::geteuid() != 0) GTEST_SKIP() << "following a move by file handle needs root";
  EXPECT_EQ(TargetOf(alias), area + "/new/renamed.txt");
  FileSystemPath resolved("/");
  ASSERT_TRUE(FileSystemUtilsMac::ResolveMacAliasDataToPath(record, resolved));
  EXPECT_EQ(resolved.AsUTF8String(), area + "/new/renamed.txt");

  // Deleted: nothing to find any more.
  ASSERT_EQ(::unlink((area + "/new/renamed.txt").c_str()), 0);
  // With the file gone, resolving must fail and not hand back the last known path.
  EXPECT_EQ(TargetOf(alias), "(unresolved)");
  EXPECT_FALSE(FileSystemUtilsMac::ResolveMacAliasDataToPath(record, resolved));
}

TEST(FileSystemUtilsMacAliasTest, AFolderCopiedWithItsAliasResolvesInTheCopy) {
  // The copy has other inodes, so only the path relative to the alias finds it.
  const std::string area = Area();
  fs::create_directories(area + "/Product/Data");
  const std::string target = MakeFile(area + "/Product/Data/settings", "PREF", "prfs");
  ASSERT_TRUE(
      FileSystemUtilsMac::CreateMacAlias(P(area + "/Product/settings alias"), P(target), nullptr));
  // The original is removed once the copy has succeeded, so the old absolute path leads nowhere.
  // From the alias in Copy, the relative path Data/settings leads to the copied file.
  ASSERT_EQ(testsupport::RunShell("cp -a '" + area + "/Product' '" + area + "/Copy' && rm -r '" +
                                  area + "/Product'"),
            0);
  EXPECT_EQ(TargetOf(area + "/Copy/settings alias"), area + "/Copy/Data/settings");
}

TEST(FileSystemUtilsMacAliasTest, RecordBytesResolveBackToTheSamePath) {
  const std::string area = Area();
  fs::create_directories(area + "/folder");
  for (const std::string& item : {MakeFile(area + "/file"), area + "/folder"}) {
    std::vector<unsigned char> record;
    ASSERT_TRUE(FileSystemUtilsMac::GetMacAliasDataForPath(P(item), record)) << item;
    EXPECT_FALSE(record.empty());
    FileSystemPath resolved("/");
    ASSERT_TRUE(FileSystemUtilsMac::ResolveMacAliasDataToPath(record, resolved)) << item;
    // Compares with the equality of FileSystemPath, which accepts another spelling of the same
    // item.
    EXPECT_EQ(resolved, P(item));
  }
  // Used first as the output of a failing call, then below as one of the inputs that must be
  // refused.
  std::vector<unsigned char> none;
  EXPECT_FALSE(FileSystemUtilsMac::GetMacAliasDataForPath(P(area + "/missing"), none));

  std::vector<unsigned char> good;
  ASSERT_TRUE(FileSystemUtilsMac::GetMacAliasDataForPath(P(area + "/file"), good));
  // A record that lacks just its last byte must be refused, not resolved from what is left, and so
  // must 40 bytes that are no record at all.
  std::vector<unsigned char> cut(good.begin(), good.end() - 1), garbage(40, 'x');
  FileSystemPath resolved("/");
  for (const auto* bytes : {&none, &cut, &garbage})
    EXPECT_FALSE(FileSystemUtilsMac::ResolveMacAliasDataToPath(*bytes, resolved));
}

TEST(FileSystemUtilsMacAliasTest, RetargetingAnAlias) {
  const std::string area = Area();
  const std::string first = MakeFile(area + "/first");
  const std::string second = MakeFile(area + "/second");
  const std::string alias = area + "/alias";
  ASSERT_TRUE(FileSystemUtilsMac::CreateMacAlias(P(alias), P(first), nullptr));
  ASSERT_TRUE(FileSystemUtilsMac::RetargetMacAlias(P(alias), P(second)));
  EXPECT_EQ(TargetOf(alias), second);
  // The record is replaced, not added beside the old one, so the count stays at 1.
  EXPECT_EQ(ResourcesOf(alias).Resources().size(), 1u);

  // Failures change nothing: a missing new target, a file without an alias
  // record, a file without a resource fork.
  std::vector<uint8_t> forkBefore;
  // The fork is saved so that the failed attempt below can be compared byte for byte; the old
  // target must still resolve as well.
  platform::ReadResourceFork(alias, forkBefore);
  EXPECT_FALSE(FileSystemUtilsMac::RetargetMacAlias(P(alias), P(area + "/missing")));
  std::vector<uint8_t> forkAfter;
  platform::ReadResourceFork(alias, forkAfter);
  EXPECT_EQ(forkAfter, forkBefore);
  EXPECT_EQ(TargetOf(alias), second);

  const std::string other = MakeFile(area + "/resources only");
  platform::ResourceFile resources;
  // The type is right but the id is 1, and an alias record has id 0. Retargeting must look for
  // both, or it would rewrite a resource that belongs to something else.
  resources.Add({FourCharCode("alis"), 1, "", 0, {1}});
  std::vector<uint8_t> fork;
  resources.Serialize(fork);
  platform::WriteResourceFork(other, fork);
  EXPECT_FALSE(FileSystemUtilsMac::RetargetMacAlias(P(other), P(second)));
  std::vector<uint8_t> otherAfter;
  platform::ReadResourceFork(other, otherAfter);
  EXPECT_EQ(otherAfter, fork);
  // This file was the target of the alias and never got a fork itself; being pointed at does not
  // make it an alias.
  EXPECT_FALSE(FileSystemUtilsMac::RetargetMacAlias(P(first), P(second)));
  EXPECT_FALSE(FileSystemUtilsMac::RetargetMacAlias(P(area + "/missing"), P(second)));
}

TEST(FileSystemUtilsMacAliasTest, WhatIsNoAlias) {
  const std::string area = Area();
  const std::string plain = MakeFile(area + "/plain", "TEXT", "ttxt");
  fs::create_directories(area + "/folder");
  // Flagged as an alias but without a record: an alias that cannot be followed.
  const std::string flagged = MakeFile(area + "/flagged");
  // IsMacAlias goes by the flag alone and says yes here, while resolving needs the record and
  // fails. A caller must therefore be ready for an alias without a target.
  SetFinderInfo(flagged, "TEXT", "ttxt", platform::kIsAlias);
  struct Case {
    std::string path;
    bool answers;
    bool isAlias;
  } cases[] = {{plain, true, false},
               {area + "/folder", true, false},
               {flagged, true, true},
               {area + "/missing", false, false}};
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so an answer that is never written is caught.
    bool isAlias = !c.isAlias;
    EXPECT_EQ(FileSystemUtilsMac::IsMacAlias(P(c.path), isAlias), c.answers) << c.path;
    // When the call itself fails, the output means nothing and is not compared.
    if (c.answers) {
      EXPECT_EQ(isAlias, c.isAlias) << c.path;
    }
    EXPECT_EQ(TargetOf(c.path), "(unresolved)") << c.path;
  }
}

TEST(FileSystemUtilsMacAliasTest, DisplayAttributesChangeOnlyTheMaskedFlags) {
  const std::string area = Area();
  const std::string item = MakeFile(area + "/item");
  // Attribute bit 1 stands for invisible and bit 2 for a custom icon; before and after are Finder
  // flags, read is in attribute bits. A bit in the mask takes its value from values, the others
  // stay. In the last row mask 2 clears the icon, and bit 1 in values is ignored because the mask
  // leaves it out, so the result is 0. The bundle flag has no attribute bit: it is kept but not
  // reported.
  struct Case {
    uint16_t before;
    unsigned long values, mask;
    uint16_t after;
    unsigned long read;
  } cases[] = {
      {platform::kIsInvisible | platform::kHasCustomIcon, 0, 1, platform::kHasCustomIcon, 2},
      {platform::kHasBundle, 3, 3,
       platform::kHasBundle | platform::kIsInvisible | platform::kHasCustomIcon, 3},
      {platform::kIsInvisible, 0, 0, platform::kIsInvisible, 1},  // mask 0: rewritten as it is
      {0, 2, 2 | 4 | 8, platform::kHasCustomIcon, 2},             // unknown mask bits ignored
      {platform::kHasCustomIcon, 1, 2, 0, 0},
  };
  for (const auto& c : cases) {
    // Sets the full information anew, so no case depends on the one before.
    SetFinderInfo(item, "TEXT", "ttxt", c.before);
    ASSERT_TRUE(FileSystemUtilsMac::SetDisplayAttributes(P(item), c.values, c.mask));
    const platform::FinderInfo info = InfoOf(item);
    EXPECT_EQ(platform::GetFinderFlags(info), c.after) << c.before << "/" << c.mask;
    EXPECT_EQ(platform::GetFileType(info), FourCharCode("TEXT")) << "the rest stays";
    // No case expects 99, so an output left unwritten fails the comparison.
    unsigned long read = 99;
    ASSERT_TRUE(FileSystemUtilsMac::GetDisplayAttributes(P(item), read));
    EXPECT_EQ(read, c.read) << c.before << "/" << c.mask;
  }
  // Checked before the failing calls below, so the last entry comes from the successful changes.
  EXPECT_EQ(platform::FinderRefreshLog::Recorded().back(), platform::SystemRoot::MacPathOf(item));
  unsigned long read = 0;
  EXPECT_FALSE(FileSystemUtilsMac::GetDisplayAttributes(P(area + "/missing"), read));
  EXPECT_FALSE(FileSystemUtilsMac::SetDisplayAttributes(P(area + "/missing"), 1, 1));
}

TEST(FileSystemUtilsMacAliasTest, RegisteredApplicationsCanBeFound) {
  const std::string apps = testsupport::CurrentRoot().Resolve("/Applications");
  const std::string reader = MakeApp(apps + "/Reader.app", "VRDR", true, "com.velto.reader");
  const std::string writer = MakeApp(apps + "/Writer.app", "VWRT", true, "com.velto.writer");
  ASSERT_TRUE(FileSystemUtilsMac::RegisterApplication(P(reader)));
  ASSERT_TRUE(FileSystemUtilsMac::RegisterApplication(P(writer)));
  ASSERT_TRUE(FileSystemUtilsMac::RegisterApplication(P(reader)));  // again: replaced
  EXPECT_EQ(platform::FinderRefreshLog::Recorded().back(), "/Applications/Reader.app");

  std::string found;
  // A zero code or an empty text leaves that criterion open, so these three searches go by
  // creator, identifier and name in turn.
  EXPECT_TRUE(platform::ApplicationRegistry::Find(FourCharCode("VWRT"), "", "", found));
  EXPECT_EQ(found, writer);
  EXPECT_TRUE(platform::ApplicationRegistry::Find(0, "com.velto.reader", "", found));
  EXPECT_EQ(found, reader);
  EXPECT_TRUE(platform::ApplicationRegistry::Find(0, "", "Writer", found));
  // The creator belongs to Writer and the identifier to Reader. Criteria are combined, so matching
  // one of them is not enough.
  EXPECT_FALSE(
      platform::ApplicationRegistry::Find(FourCharCode("VWRT"), "com.velto.reader", "", found));
  // With no criterion at all the search finds nothing, instead of returning some application.
  EXPECT_FALSE(platform::ApplicationRegistry::Find(0, "", "", found));

  EXPECT_FALSE(FileSystemUtilsMac::RegisterApplication(P(apps + "/Missing.app")));
  // The registry names each application once.
  platform::PlistValue registry;
  std::string error;
  // Reads the stored registry file itself, because a search would not reveal a duplicate entry.
  ASSERT_TRUE(platform::PropertyList::ReadFile(platform::ApplicationRegistry::RegistryPath(),
                                               registry, error));
  // Three registrations succeeded but Reader was registered twice, and the missing application
  // added nothing, so two entries remain.
  EXPECT_EQ(registry.Find("Applications")->Get<platform::PlistArray>()->size(), 2u);
}

}  // namespace
