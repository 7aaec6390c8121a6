/*
 * Script functions that look at paths are run against a small tree of files, folders and links
 * below the test root. The fixture builds the tree and registers the attributes class, and the
 * tests then compare the text of each script result. Unsuitable items mostly answer undefined,
 * while a wrong argument count or, for most functions, a path that is not absolute is a script
 * error. The last test drives the attributes object directly from C++.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "QIMScriptFixture.h"
#include "actions/QIMPathAttributesLO.h"

using namespace actionstest;

namespace {

namespace fs = std::filesystem;

std::string Root() { return testsupport::CurrentRoot().Path(); }

// Wraps a fragment into a complete property list, so a test gives only the root element it is
// about.
std::string Plist(std::string const& dict) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + dict +
         "\n</plist>\n";
}

// A script engine with the class QIMPathAttributes and a small tree to look at.
struct PathFixture : QIMScriptFixture {
  PathFixture() {
    // The prototype is given to the global object first and this function's own reference is
    // released after that; scripts can then use the class with new.
    auto* prototype = new QIMPathAttributesLO();
    Global().addFactory(prototype, 65536);
    prototype->release();
    work = Root() + "/Library/Look";
    // This also creates the work folder itself, which the files written below depend on.
    fs::create_directories(work + "/folder");
    fs::create_directories(work + "/empty");
    testsupport::WriteFile(work + "/folder/one", "1");
    testsupport::WriteFile(work + "/folder/.hidden", "");
    testsupport::WriteFile(work + "/file", "contents");
    testsupport::WriteFile(work + "/zero", "");
    ::chmod((work + "/file").c_str(), 04751);
    // A relative target is resolved from the folder of the link, so this one leads to the empty
    // file beside it.
    fs::create_symlink("zero", work + "/link");
    // The target does not exist: the link is an item of its own, but following it fails.
    fs::create_symlink("missing", work + "/dangling");
  }
  // Gives the absolute path as a quoted script literal, ready to be put into a call.
  std::string P(std::string const& relative) const { return Quoted(work + "/" + relative); }
  std::string work;
};

TEST(QIMPathFunctions, PathTestsAnswerForTheItemItself) {
  PathFixture f;
  // Links are not followed here. The dangling link exists because the link itself does, and "link"
  // has no emptiness to report although its target is an empty file. Using typeof turns the
  // undefined answer into text that can be compared.
  struct Case {
    std::string call;
    char const* expected;
  } cases[] = {
      {"QIMPathExists(" + f.P("file") + ")", "true"},
      {"QIMPathExists(" + f.P("folder") + ")", "true"},
      {"QIMPathExists(" + f.P("dangling") + ")", "true"},
      {"QIMPathExists(" + f.P("missing") + ")", "false"},
      {"QIMIsFileEmpty(" + f.P("zero") + ")", "true"},
      {"QIMIsFileEmpty(" + f.P("file") + ")", "false"},
      {"typeof QIMIsFileEmpty(" + f.P("folder") + ")", "undefined"},
      {"typeof QIMIsFileEmpty(" + f.P("link") + ")", "undefined"},
      {"typeof QIMIsFileEmpty(" + f.P("missing") + ")", "undefined"},
  };
  for (auto const& c : cases) EXPECT_EQ(f.Eval(c.call), c.expected) << c.call;
}

TEST(QIMPathFunctions, FolderListingsGiveTheNamesOnly) {
  PathFixture f;
  // The order of a listing is not relied on, so the script sorts it. Hidden names are included.
  EXPECT_EQ(f.Eval("QIMGetPathChildren(" + f.P("folder") + ").sort().join('|')"), ".hidden|one");
  // An empty folder gives an empty array, not undefined: length 0 joined to the type text makes
  // "0object".
  EXPECT_EQ(f.Eval("var c = QIMGetPathChildren(" + f.P("empty") + "); c.length + typeof c"),
            "0object");
  EXPECT_EQ(f.Eval("typeof QIMGetPathChildren(" + f.P("file") + ")"), "undefined");
  EXPECT_EQ(f.Eval("typeof QIMGetPathChildren(" + f.P("missing") + ")"), "undefined");
  // A link to a folder lists the folder, as the folder listing does.
  fs::create_symlink("folder", f.work + "/folderlink");
  EXPECT_EQ(f.Eval("QIMGetPathChildren(" + f.P("folderlink") + ").sort().join('|')"),
            ".hidden|one");
}

TEST(QIMPathFunctions, VolumePathsAreTheMountPointsOfTheirVolumes) {
  PathFixture f;
  fs::create_directories(Root() + "/Volumes/Disc/inner");
  // The simulated volumes are read from this file in the test root: one at the root and one at
  // /Volumes/Disc.
  testsupport::WriteFile(Root() + "/etc/simulated-volumes.conf",
                         "/ case-sensitive=0\n/Volumes/Disc removable=1\n");
  EXPECT_EQ(f.Eval("QIMGetVolumePathForPath(" + f.P("file") + ")"), Root());
  // Both the root and /Volumes/Disc lie above this folder, and the nearer mount point is the
  // answer.
  EXPECT_EQ(f.Eval("QIMGetVolumePathForPath(" + Quoted(Root() + "/Volumes/Disc/inner") + ")"),
            Root() + "/Volumes/Disc");
}

TEST(QIMPathFunctions, GlobTestMatchesAsTheShellDoesIgnoringCase) {
  PathFixture f;
  struct Case {
    char const* text;
    char const* pattern;
    char const* expected;
  } cases[] = {
      {"Setup.APP", "*.app", "true"}, {"a/b", "a*", "true"},
      {".hidden", "*", "true"},       {"abc", "a?c", "true"},
      {"abc", "a?d", "false"},        {"a*b", "a\\\\*b", "true"},
      {"axb", "a\\\\*b", "false"},    {"Y", "[xyz]", "true"},
      {"w", "[xyz]", "false"},        {"", "*", "true"},
  };
  // The pattern passes through two literals. Four backslashes in C++ become two in the script text
  // and one in the pattern, so the star after it is a plain character: "a*b" matches and "axb"
  // does not. A slash or a leading dot gets no special treatment from a star.
  for (auto const& c : cases)
    EXPECT_EQ(f.Eval(std::string("QIMGlobTest('") + c.text + "', '" + c.pattern + "')"), c.expected)
        << c.text << " " << c.pattern;
}

TEST(QIMPathFunctions, FileVersionsComeWithTheirTypeAndALogLine) {
  PathFixture f;
  testsupport::WriteFile(f.work + "/Sans.otf", "OTTO....Version 9.0.0.1;VLTO;Sans");
  testsupport::WriteFile(f.work + "/map.txt", "##Velto File Version: 3.1\n");
  EXPECT_EQ(f.Eval("var v = QIMGetVeltoFileVersion(" + f.P("Sans.otf") +
                   "); v.length + ':' + v[0] + ':' + v[1].join('.') + ':' + " +
                   "(v[0] === VELTO_FILE_TYPE_FONT_OTF)"),
            "2:3:9.0.0.1:true");
  EXPECT_EQ(f.log.lines.back().level, LogAppender::kLogDebug);
  EXPECT_EQ(f.log.lines.back().text,
            "Retrieved file version of 9.0.0.1 and type 3 for file \"" + f.work + "/Sans.otf\"");
  // Missing parts are filled with zeros, so 3.1 becomes 3.1.0.0.
  EXPECT_EQ(f.Eval("QIMGetVeltoFileVersion(" + f.P("map.txt") + ")[1].join('.')"), "3.1.0.0");
  EXPECT_EQ(f.Eval("typeof QIMGetVeltoFileVersion(" + f.P("missing") + ")"), "undefined");
  EXPECT_EQ(f.Eval("typeof QIMGetVeltoFileVersion(" + f.P("zero") + ")"), "undefined");

  // A version from a property list has five numbers: three from the short version string, then the
  // source and the build version. With only "8.1" present the result is 8.1.0.0.0.
  testsupport::WriteFile(f.work + "/short.plist",
                         Plist("<dict><key>CFBundleShortVersionString</key><string>8.1</string>"
                               "</dict>"));
  testsupport::WriteFile(f.work + "/full.plist",
                         Plist("<dict><key>CFBundleShortVersionString</key><string>1.2.3</string>"
                               "<key>SourceVersion</key><string>4</string>"
                               "<key>BuildVersion</key><string>5</string></dict>"));
  testsupport::WriteFile(f.work + "/array.plist", Plist("<array><string>1.2</string></array>"));
  EXPECT_EQ(f.Eval("QIMGetVersionPlistVersion(" + f.P("short.plist") + ").join('.')"), "8.1.0.0.0");
  EXPECT_EQ(f.Eval("QIMGetVersionPlistVersion(" + f.P("full.plist") + ").join('.')"), "1.2.3.4.5");
  EXPECT_EQ(
      f.log.lines.back().text,
      "Retrieved version.plist file version of 1.2.3.4.5 for file \"" + f.work + "/full.plist\"");
  // A root that is an array, a file that is no property list and a missing file all answer
  // undefined.
  for (char const* unreadable : {"array.plist", "file", "missing"})
    EXPECT_EQ(f.Eval("typeof QIMGetVersionPlistVersion(" + f.P(unreadable) + ")"), "undefined")
        << unreadable;
}

TEST(QIMPathFunctions, PathAttributesOfAFileAFolderALinkAndNothing) {
  PathFixture f;
  // Only root may give items away to other owners. Otherwise the ids stay those of the process and
  // the expectations below, taken from lstat, still hold.
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown((f.work + "/link").c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chown((f.work + "/folder").c_str(), 1234, 5678), 0);
  }
  ::chmod((f.work + "/folder").c_str(), 01750);
  struct stat link {
  }, folder{};
  // lstat describes the link itself; stat would follow it and give the owner of its target.
  ASSERT_EQ(::lstat((f.work + "/link").c_str(), &link), 0);
  ASSERT_EQ(::lstat((f.work + "/folder").c_str(), &folder), 0);
  // Joining an array writes undefined as an empty text, so a missing path gives five empty fields.
  // Permissions go through typeof and show the word instead; when they are a number they print in
  // octal, so mode 04751 reads "4751".
  std::string const read =
      "var a = new QIMPathAttributes(p); [a.isDirectory, a.isRegularFile, a.isSymlink, a.owner, "
      "a.group, typeof a.permissions == 'number' ? a.permissions.toString(8) : typeof "
      "a.permissions, a.VERSION].join(' ')";
  struct Case {
    char const* name;
    std::string expected;
  } cases[] = {
      {"file", "false true false " + std::to_string(::geteuid()) + " " +
                   std::to_string(::getegid()) + " 4751 0.1"},
      {"folder", "true false false " + std::to_string(folder.st_uid) + " " +
                     std::to_string(folder.st_gid) + " 1750 0.1"},
      {"link", "false false true " + std::to_string(link.st_uid) + " " +
                   std::to_string(link.st_gid) + " undefined 0.1"},
      {"missing", "     undefined 0.1"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(f.Eval("var p = " + f.P(c.name) + "; " + read), c.expected) << c.name;
  // Each read asks again.
  EXPECT_EQ(
      f.Eval("var a = new QIMPathAttributes(" + f.P("missing") +
             "); var before = " + "a.isDirectory; QIMPathExists(" + f.P("folder") + ") && " +
             "(typeof before + ' ' + new QIMPathAttributes(" + f.P("folder") + ").isDirectory)"),
      "undefined true");
}

TEST(QIMPathFunctions, BadArgumentsAreScriptErrors) {
  PathFixture f;
  // Code 20 stands for a wrong argument count and -29 for a path that is empty, relative or
  // contains a null character. The count is checked by constructors too. The file version function
  // differs: a relative path raises no error there.
  struct Case {
    std::string call;
    char const* code;
  } cases[] = {
      {"QIMPathExists()", "20"},
      {"QIMPathExists(" + f.P("file") + ", 1)", "20"},
      {"QIMGetPathChildren()", "20"},
      {"QIMGetVolumePathForPath()", "20"},
      {"QIMIsFileEmpty(1, 2)", "20"},
      {"QIMGlobTest('a')", "20"},
      {"QIMGetVeltoFileVersion()", "20"},
      {"QIMGetVersionPlistVersion()", "20"},
      {"QIMPathExists('relative/path')", "-29"},
      {"QIMPathExists('')", "-29"},
      {"QIMGetPathChildren('folder')", "-29"},
      {"QIMGetVolumePathForPath(undefined)", "-29"},
      {"QIMIsFileEmpty('/a\\u0000b')", "-29"},
      {"new QIMPathAttributes()", "20"},
      {"new QIMPathAttributes('/a', '/b')", "20"},
      {"new QIMPathAttributes('relative')", "-29"},
      {"QIMGetVeltoFileVersion('relative')", "none"},
  };
  for (auto const& c : cases) EXPECT_EQ(f.ErrorCode(c.call), c.code) << c.call;
  // The engine goes on after each of them.
  EXPECT_EQ(f.Eval("QIMPathExists(" + f.P("file") + ")"), "true");
}

TEST(QIMPathFunctions, PathAttributesHaveNoMethods) {
  PathFixture f;
  auto* object = new QIMPathAttributesLO();
  ZvCore::Array args;
  args.append(QIMZvUtils::UTF8StdStringToZvCoreString(f.work + "/file"));
  EXPECT_EQ(object->initialize(args, nullptr), 0);
  ZvCore::Variant result;
  // The preset 3 makes the later check meaningful: result is undefined only if the failed call
  // cleared it.
  result.setInteger(int32_t(3));
  ZvCore::Error error;
  EXPECT_EQ(object->call(int(ZvCore::fourCharId("dir?")), args, result, &error), 24);
  EXPECT_TRUE(result.isUndefined());
  // One that never got a path reads as undefined, VERSION aside.
  ZvCore::LiveObject* fresh = nullptr;
  // The clone does not take over the path given to the original, so its file attributes read as
  // undefined although the original was initialized.
  ASSERT_EQ(object->clone(&fresh, false), 0);
  EXPECT_EQ(fresh->get(int(ZvCore::fourCharId("fil?")), result, nullptr), 0);
  EXPECT_TRUE(result.isUndefined());
  EXPECT_EQ(fresh->get(int(ZvCore::fourCharId("vers")), result, nullptr), 0);
  EXPECT_EQ(result.getType(), ZvCore::Variant::kNumber);
  // The clone and the original are separate objects, and each needs its own release.
  fresh->release();
  object->release();
}

}  // namespace
