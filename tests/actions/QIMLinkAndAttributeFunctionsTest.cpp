// The link, alias and attribute functions of the script table, called as a
// payload script calls them (through QIMGlobalsLC::call) on a small tree in
// the test's system root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "ActionsTestSupport.h"
#include "QIMScriptFixture.h"
#include "actions/QIMGlobalsLC.h"
#include "actions/QIMZvUtils.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemUtilsMac.h"
#include "platform/ApplicationRegistry.h"
#include "platform/FileMetadata.h"
#include "platform/FourCharCode.h"
#include "platform/PropertyList.h"
#include "platform/ResourceFile.h"
#include "scripting/ZvScript.h"
#include "support/TestSystemRoot.h"
#include "support/TreeSnapshot.h"

using namespace actionstest;
namespace fs = std::filesystem;
using testsupport::TreeSnapshot;

namespace {

// The resource ID under which MakeIconSource stores its "icns" resource. Resource IDs are signed
// 16-bit numbers, hence the type and the negative value.
constexpr int16_t kCustomIconID = -16496;

// A payload operation's engine with the script engine that holds its globals.
struct ScriptRun : QIMScriptFixture {
  // The call's result as text, or "code N" when it raised error N.
  std::string Call(std::string const& call) {
    // The call text is pasted into a function expression, so quotes inside it must already be
    // balanced for the script. String() turns a plain true or false into "true" or "false", and a
    // thrown error comes back as text: an error with code 20 yields "code 20".
    std::string const source = "(function () { try { return String(" + call +
                               "); } catch (e) { return 'code ' + e.code; } "
                               "})()";
    ZvCore::Variant result;
    int code =
        script->eval(QIMZvUtils::UTF8StdStringToZvCoreString(source), result, -1, 1, 0, 0, 0);
    // A script that the engine halts does not reach the catch block above, so it is reported
    // separately here with eval's own return code, for example "eval failed -34" when the
    // controller declines to go on.
    if (!script->isSuccess()) return "eval failed " + std::to_string(code);
    result.doToString(10);
    return QIMZvUtils::ZvCoreStringToUTF8StdString(result.getString());
  }
  // Compares whole lines, so the command number in front is part of the match: "1 Created" is not
  // found by looking for "Created".
  bool Logged(std::string const& line) const {
    for (auto const& text : log.Texts())
      if (text == line) return true;
    return false;
  }
  // One string with a line break after each entry, meant for failure messages so that a failing
  // case shows everything the commands logged.
  std::string LogText() const {
    std::string all;
    for (auto const& text : log.Texts()) all += text + "\n";
    return all;
  }
  // Every "/tmp/.temp" name the commands have mentioned.
  std::vector<std::string> TempNames() const {
    std::vector<std::string> names;
    // Exactly six letters or digits must follow the prefix, and the search runs inside each line,
    // so one line may yield several names. A name mentioned twice is listed twice, which matters
    // to a caller that checks the number of names.
    std::regex const pattern("/tmp/\\.temp[A-Za-z0-9]{6}");
    for (auto const& text : log.Texts())
      for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        names.push_back(it->str());
    return names;
  }
};

// Uses lstat, so a symlink counts as existing even when its target does not. The checks on
// "dangling" and on deleted links depend on that.
bool Exists(std::string const& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Describes the item itself and does not follow a symlink. The result starts zeroed, so if lstat
// fails the mode is 0 and a comparison with an expected mode such as 0644 fails rather than
// reading garbage.
struct stat StatOf(std::string const& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// Returns the text stored in the link without resolving it, so a relative target such as
// "../elsewhere/rel" comes back unchanged. A missing path or an item that is not a link gives "(no
// link)".
std::string LinkText(std::string const& path) {
  std::error_code error;
  auto text = fs::read_symlink(path, error);
  return error ? "(no link)" : text.string();
}

// Resolves the alias file to a full path. A failed resolution gives "(unresolved)", which cannot
// equal an expected path because those start with a slash.
std::string AliasTarget(std::string const& alias) {
  FileSystemPath target("/");
  if (!FileSystemUtilsMac::GetMacAliasTarget(FileSystemPath(alias), target)) return "(unresolved)";
  return target.AsUTF8String();
}

unsigned long DisplayAttributes(std::string const& path) {
  // Starts at a value that no case expects (they expect 0, 2 or 3), so a read that fails and
  // leaves the variable untouched shows up as a mismatch.
  unsigned long attributes = 99;
  FileSystemUtilsMac::GetDisplayAttributes(FileSystemPath(path), attributes);
  return attributes;
}

// Reads the existing Finder info before changing the flags, so that the other fields are written
// back as they were. The ASSERT macros return from this helper only; the calling test goes on
// after a failure.
void SetFinderFlags(std::string const& path, uint16_t flags) {
  platform::FinderInfo info{};
  ASSERT_EQ(platform::ReadFinderInfo(path, info), platform::kNoErr);
  platform::SetFinderFlags(info, flags);
  ASSERT_EQ(platform::WriteFinderInfo(path, info), platform::kNoErr);
}

// A file whose resource fork holds a custom icon of `iconBytes` bytes; false
// when the file system cannot hold such a fork.
bool MakeIconSource(std::string const& path, std::size_t iconBytes) {
  // The file must exist before the Finder info and the resource fork can be attached to it.
  testsupport::WriteFile(path, "icon");
  platform::ResourceFile resources;
  platform::Resource icon;
  icon.type = platform::FourCharCode("icns");
  icon.id = kCustomIconID;
  // The icon is filler rather than a picture. Its length is what counts, because the alias data
  // test varies it to use up the attribute space.
  icon.data.assign(iconBytes, 0x5A);
  resources.Add(icon);
  std::vector<uint8_t> fork;
  platform::FinderInfo info{};
  platform::SetFinderFlags(info, platform::kHasCustomIcon);
  // The steps stop at the first failure, so false can leave the file behind with its flag set but
  // without the fork. Callers that probe for a size that fits simply call again with a smaller
  // icon.
  return resources.Serialize(fork) && platform::WriteFinderInfo(path, info) == platform::kNoErr &&
         platform::WriteResourceFork(path, fork) == platform::kNoErr;
}

// Builds just enough of a bundle to be registered: a property list and an executable named by it.
// The bundle identifier written here is the one the registry lookups in the tests search for.
void MakeApp(std::string const& path) {
  fs::create_directories(path + "/Contents/MacOS");
  platform::PlistDict info{{"CFBundlePackageType", "APPL"},
                           {"CFBundleSignature", "SMPL"},
                           {"CFBundleIdentifier", "com.velto.sample"},
                           {"CFBundleName", "Sample"},
                           {"CFBundleExecutable", "main"}};
  std::string error;
  ASSERT_TRUE(platform::PropertyList::WriteXmlFile(path + "/Contents/Info.plist",
                                                   platform::PlistValue(info), error))
      << error;
  testsupport::WriteFile(path + "/Contents/MacOS/main", "#!/bin/sh\n");
  ::chmod((path + "/Contents/MacOS/main").c_str(), 0755);
}

// The owner that chown cases give items: somebody other than the test's own
// user when it may (root in CI), else the test's own ids.
struct OtherOwner {
  // The text passed to the script: names when running as root, decimal ids otherwise. The numeric
  // fields below hold the ids that these must resolve to.
  std::string user, group;
  uid_t uid;
  gid_t gid;
};
// Only root may give a file to somebody else. For another user the ids are its own, so the chown
// succeeds without changing the owner. The root branch needs a system on which "nobody" and
// "nogroup" both have the id 65534, since the expected log line is built from these numbers.
OtherOwner Other() {
  if (::geteuid() == 0) return {"nobody", "nogroup", 65534, 65534};
  return {std::to_string(::geteuid()), std::to_string(::getegid()), ::geteuid(), ::getegid()};
}

// The tree every case starts from:
//   file.txt      0600, Finder custom-icon flag set
//   tool          04755 (set-user-id)
//   link          -> "file.txt"
//   dangling      -> "gone/away"
//   Folder/
//   Sample.app/   an application bundle
//   Old Alias     alias file of file.txt
//   icons         a file with a small custom icon
std::string MakeTree(std::string const& name) {
  // Returns the resolved path inside the test's root, and this is what the script calls receive.
  // Each run passes its own name, so trees do not disturb each other.
  std::string const tree = testsupport::CurrentRoot().Resolve("/Applications/" + name);
  fs::create_directories(tree + "/Folder");
  testsupport::WriteFile(tree + "/file.txt", "the file's bytes\n");
  ::chmod((tree + "/file.txt").c_str(), 0600);
  // This flag reads back as display attribute 2, which is why the display attribute cases expect a
  // saved value of 00000002.
  SetFinderFlags(tree + "/file.txt", platform::kHasCustomIcon);
  // The mode is set after the contents because writing to a file can clear its set-user-id bit.
  testsupport::WriteFile(tree + "/tool", "#!/bin/sh\n");
  ::chmod((tree + "/tool").c_str(), 04755);
  // The link text is relative, so it refers to file.txt in the link's own folder. Copying the link
  // elsewhere must keep this text even though it then leads to another place.
  fs::create_symlink("file.txt", tree + "/link");
  fs::create_symlink("gone/away", tree + "/dangling");
  MakeApp(tree + "/Sample.app");
  // Made after file.txt, which the alias has to refer to. EXPECT is used here because ASSERT needs
  // a function returning void, and this one returns the path.
  EXPECT_TRUE(FileSystemUtilsMac::CreateMacAlias(FileSystemPath(tree + "/Old Alias"),
                                                 FileSystemPath(tree + "/file.txt"), nullptr));
  EXPECT_TRUE(MakeIconSource(tree + "/icons", 64));
  return tree;
}

// "%T%" in a case's text stands for its tree.
std::string WithTree(std::string text, std::string const& tree) {
  // Searches from the start again after each replacement, so it ends only because a tree's path
  // does not itself contain the marker. With the tree "/r/Tree1", the text "'%T%/link'" becomes
  // "'/r/Tree1/link'".
  for (std::size_t at; (at = text.find("%T%")) != std::string::npos;) text.replace(at, 3, tree);
  return text;
}

// The path depends on the effective user: for root it ends in "folders.0/Cleanup At Startup". The
// tests look here for items that commands have left behind.
std::string CleanupFolder() {
  return testsupport::CurrentRoot().Resolve("/private/var/tmp/folders." +
                                            std::to_string(::geteuid()) + "/Cleanup At Startup");
}

// The folder may never have been created during a run, and that counts as nothing left behind.
bool IsEmptyOrMissing(std::string const& folder) {
  std::error_code error;
  return !fs::exists(folder, error) || fs::is_empty(folder, error);
}

struct PerformCase {
  char const* name;
  std::vector<std::string> calls;  // each must answer true
  std::string numberedLine;        // logged by the first command, with its number
  // Called once after the calls and, in the commit run, again after the commit, so it must only
  // look and not change the tree.
  std::function<void(std::string const& tree, std::string const& label)> checkFinal;
  // False for a case holding a command that cannot be undone. The tree is still compared with its
  // first state, so the other commands must be rolled back all the same.
  bool rollbackSucceeds = true;
};

// Runs each case twice, once ending in a rollback and once in a commit. Every run gets a new tree
// and a new engine, so command numbers start again at 1 and the expected lines can name them.
TEST(QIMLinkAndAttributeFunctions, PerformThenRollbackOrCommit) {
  OtherOwner const other = Other();
  // The tree marker stays in the text because the tree does not exist yet; WithTree fills it in
  // for each run.
  std::string const ownerCall =
      "QIMChownCommand('%T%/tool', " + Quoted(other.user) + ", " + Quoted(other.group) + ")";
  std::string const fileOwnerCall =
      "QIMChownCommand('%T%/file.txt', " + Quoted(other.user) + ", " + Quoted(other.group) + ")";
  PerformCase const cases[] = {
      {"symlink with a relative target",
       {"QIMCreateSymlink('%T%/new link', '../elsewhere/rel')"},
       "1 Creating symlink at \"%T%/new link\" with target \"../elsewhere/rel\"",
       [](auto& t, auto& l) { EXPECT_EQ(LinkText(t + "/new link"), "../elsewhere/rel") << l; }},
      {"delete a symlink",
       {"QIMDeleteSymlink('%T%/link')"},
       "1 Saved symlink target of \"file.txt\" for path \"%T%/link\"",
       [](auto& t, auto& l) {
         // The link must go while the file it pointed to stays; a deletion that followed the link
         // would remove file.txt instead.
         EXPECT_FALSE(Exists(t + "/link")) << l;
         EXPECT_TRUE(Exists(t + "/file.txt")) << l;
       }},
      {"delete a dangling symlink",
       {"QIMDeleteSymlink('%T%/dangling')"},
       "1 Deleted",
       [](auto& t, auto& l) { EXPECT_FALSE(Exists(t + "/dangling")) << l; }},
      {"copy a symlink",
       {"QIMCopySymlink('%T%/link', '%T%/Folder/link copy')"},
       "1 Copying symlink \"%T%/link\" to \"%T%/Folder/link copy\"",
       [](auto& t, auto& l) { EXPECT_EQ(LinkText(t + "/Folder/link copy"), "file.txt") << l; }},
      {"alias without icons (null)",
       {"QIMCreateMacAlias('%T%/Sample alias', '%T%/Sample.app', null)"},
       "1 Creating Mac alias at \"%T%/Sample alias\" with target \"%T%/Sample.app\"",
       [](auto& t, auto& l) {
         EXPECT_EQ(AliasTarget(t + "/Sample alias"), t + "/Sample.app") << l;
         // Without an icon source the alias has no custom icon flag. The case with icons below
         // expects 2 instead.
         EXPECT_EQ(DisplayAttributes(t + "/Sample alias"), 0u) << l;
       }},
      {"alias without icons (undefined)",
       {"QIMCreateMacAlias('%T%/Sample alias', '%T%/Sample.app', undefined)"},
       "1 Created",
       [](auto& t, auto& l) {
         EXPECT_EQ(AliasTarget(t + "/Sample alias"), t + "/Sample.app") << l;
       }},
      {"alias with custom icons",
       {"QIMCreateMacAlias('%T%/File alias', '%T%/file.txt', '%T%/icons')"},
       "1 Using Mac alias custom icons from \"%T%/icons\"",
       [](auto& t, auto& l) {
         EXPECT_EQ(AliasTarget(t + "/File alias"), t + "/file.txt") << l;
         EXPECT_EQ(DisplayAttributes(t + "/File alias"), 2u) << l;
       }},
      {"retarget an alias",
       {"QIMRetargetMacAlias('%T%/Old Alias', '%T%/Sample.app')"},
       "1 Retargetting alias file to \"%T%/Sample.app\"",
       [](auto& t, auto& l) { EXPECT_EQ(AliasTarget(t + "/Old Alias"), t + "/Sample.app") << l; }},
      {"mode 420 is 0644",
       {"QIMChmodCommand('%T%/file.txt', 420)"},
       "1 Setting permissions to 0644",
       [](auto& t, auto& l) { EXPECT_EQ(StatOf(t + "/file.txt").st_mode & 07777, 0644u) << l; }},
      {"mode from a number with high bits",
       {"QIMChmodCommand('%T%/file.txt', 65536 + 493)"},
       "1 Saved permissions of 0600",
       [](auto& t, auto& l) { EXPECT_EQ(StatOf(t + "/file.txt").st_mode & 07777, 0755u) << l; }},
      {"clearing the set-user-id bit",
       {"QIMChmodCommand('%T%/tool', 493)"},
       "1 Saved permissions of 4755",
       [](auto& t, auto& l) { EXPECT_EQ(StatOf(t + "/tool").st_mode & 07777, 0755u) << l; }},
      {"owner by name keeps the set-user-id bit",
       {ownerCall},
       "1 Setting owner to " + std::to_string(other.uid) + " and group to " +
           std::to_string(other.gid),
       [other](auto& t, auto& l) {
         EXPECT_EQ(StatOf(t + "/tool").st_uid, other.uid) << l;
         EXPECT_EQ(StatOf(t + "/tool").st_gid, other.gid) << l;
         // Changing the owner makes the system clear the set-user-id bit of an executable file, so
         // 04755 here shows that the command has put the mode back afterwards.
         EXPECT_EQ(StatOf(t + "/tool").st_mode & 07777, 04755u) << l;
       }},
      {"owner by digits",
       {"QIMChownCommand('%T%/Folder', '" + std::to_string(other.uid) + "', '" +
        std::to_string(other.gid) + "')"},
       "1 Set",
       [other](auto& t, auto& l) {
         EXPECT_EQ(StatOf(t + "/Folder").st_uid, other.uid) << l;
         EXPECT_EQ(StatOf(t + "/Folder").st_gid, other.gid) << l;
       }},
      {"mode then owner",
       {"QIMChmodCommand('%T%/file.txt', 2541)", fileOwnerCall},  // 04755
       "1 Set",
       [other](auto& t, auto& l) {
         // The decimal 2541 is 4 * 512 + 7 * 64 + 5 * 8 + 5, that is 04755. The second command
         // must keep the bit that the first has just set, and a rollback must undo both to reach
         // 0600 again.
         EXPECT_EQ(StatOf(t + "/file.txt").st_mode & 07777, 04755u) << l;
         EXPECT_EQ(StatOf(t + "/file.txt").st_uid, other.uid) << l;
       }},
      {"invisible, custom icon left alone",
       {"QIMSetDisplayAttributes('%T%/file.txt', DISPLAY_ATTRIBUTE_IS_INVISIBLE, 1)"},
       "1 Saved display attributes of 00000002 for \"%T%/file.txt\"",
       [](auto& t, auto& l) { EXPECT_EQ(DisplayAttributes(t + "/file.txt"), 3u) << l; }},
      {"clear both display flags",
       {"QIMSetDisplayAttributes('%T%/file.txt', 0, 3)"},
       "1 Saved display attributes of 00000002 for \"%T%/file.txt\"",
       [](auto& t, auto& l) { EXPECT_EQ(DisplayAttributes(t + "/file.txt"), 0u) << l; }},
      {"register an application, then a link",
       {"QIMRegisterApplications(['%T%/Sample.app'])", "QIMCreateSymlink('%T%/later', 'x')"},
       "1 Registering application at \"%T%/Sample.app\"",
       [](auto& t, auto& l) {
         // The lookup is by bundle identifier, with the other keys left empty, and must answer
         // with the bundle of this run's tree.
         std::string path;
         EXPECT_TRUE(platform::ApplicationRegistry::Find(0, "com.velto.sample", "", path)) << l;
         EXPECT_EQ(path, t + "/Sample.app") << l;
         EXPECT_EQ(LinkText(t + "/later"), "x") << l;
       },
       false},
  };
  int n = 0;
  for (auto const& c : cases) {
    for (bool commit : {false, true}) {
      std::string const label = std::string(c.name) + (commit ? " / commit" : " / rollback");
      std::string const tree = MakeTree("Tree" + std::to_string(++n));
      // Taken before the engine exists, so it is the state that a rollback has to reproduce.
      TreeSnapshot const before = TreeSnapshot::Take(tree);
      ScriptRun run;
      for (auto const& call : c.calls)
        ASSERT_EQ(run.Call(WithTree(call, tree)), "true") << label << "\n" << run.LogText();
      EXPECT_TRUE(run.Logged(WithTree(c.numberedLine, tree))) << label << "\n" << run.LogText();
      c.checkFinal(tree, label);
      if (commit) {
        EXPECT_TRUE(run.engine.CommitPerformedCommands()) << label;
        c.checkFinal(tree, label + " (committed)");
      } else {
        // A false answer is the expected one where a command does not support rollback, and even
        // then the comparison below must find the tree unchanged.
        EXPECT_EQ(run.engine.RollbackPerformedCommands(), c.rollbackSucceeds) << label;
        TreeSnapshot const after = TreeSnapshot::Take(tree);
        EXPECT_TRUE(before == after) << label << "\n" << TreeSnapshot::Difference(before, after);
      }
      // Holds after both endings: neither a rollback nor a commit may leave backups in the cleanup
      // folder or in temporary files.
      EXPECT_TRUE(IsEmptyOrMissing(CleanupFolder())) << label;
      for (auto const& temp : run.TempNames()) EXPECT_FALSE(Exists(temp)) << label << " " << temp;
    }
  }
}

// Follows the backup through its life: it exists while the command can still be undone, and the
// rollback uses it and then removes it.
TEST(QIMLinkAndAttributeFunctions, RetargetRollbackPointsTheAliasBack) {
  std::string const tree = MakeTree("Tree");
  ScriptRun run;
  ASSERT_EQ(run.Call(WithTree("QIMRetargetMacAlias('%T%/Old Alias', '%T%/Folder')", tree)), "true");
  EXPECT_EQ(AliasTarget(tree + "/Old Alias"), tree + "/Folder");
  // The single name must be the backup of the alias, so the log has to mention exactly one
  // temporary path by this point.
  ASSERT_EQ(run.TempNames().size(), 1u) << run.LogText();
  std::string const backup = run.TempNames()[0];
  EXPECT_TRUE(Exists(backup));
  EXPECT_TRUE(run.engine.RollbackPerformedCommands());
  EXPECT_EQ(AliasTarget(tree + "/Old Alias"), tree + "/file.txt");
  EXPECT_FALSE(Exists(backup));
}

// Calls refused before any command is built: no command is numbered or kept.
TEST(QIMLinkAndAttributeFunctions, ArgumentErrors) {
  std::string const tree = MakeTree("Tree");
  TreeSnapshot const before = TreeSnapshot::Take(tree);
  // The codes tell three kinds of refusal apart: 20 for a wrong number of arguments, -29 for a
  // path that is empty or relative, and 19 for something that is not a real array, including an
  // object that merely looks like one. The text of a symlink is exempt from the path rule, so 'a'
  // is accepted as a target.
  struct Case {
    char const* call;
    char const* expected;
  } const cases[] = {
      {"QIMCreateSymlink('%T%/l')", "code 20"},
      {"QIMCreateSymlink('%T%/l', 'a', 'b')", "code 20"},
      {"QIMCreateSymlink('l', 'a')", "code -29"},
      {"QIMDeleteSymlink()", "code 20"},
      {"QIMDeleteSymlink('')", "code -29"},
      {"QIMCopySymlink('%T%/link')", "code 20"},
      {"QIMCopySymlink('%T%/link', 'copy')", "code -29"},
      {"QIMCreateMacAlias('%T%/a', '%T%/file.txt')", "code 20"},
      {"QIMCreateMacAlias('%T%/a', '%T%/file.txt', 'icons')", "code -29"},
      {"QIMCreateMacAlias('%T%/a', 'file.txt', null)", "code -29"},
      {"QIMRetargetMacAlias('%T%/Old Alias')", "code 20"},
      {"QIMRetargetMacAlias('%T%/Old Alias', '')", "code -29"},
      {"QIMChmodCommand('%T%/file.txt')", "code 20"},
      {"QIMChmodCommand('file.txt', 420)", "code -29"},
      {"QIMChownCommand('%T%/file.txt', 'root')", "code 20"},
      {"QIMChownCommand('', 'root', 'root')", "code -29"},
      {"QIMSetDisplayAttributes('%T%/file.txt', 1)", "code 20"},
      {"QIMSetDisplayAttributes('rel', 1, 1)", "code -29"},
      {"QIMRegisterApplications()", "code 20"},
      {"QIMRegisterApplications('%T%/Sample.app')", "code 19"},
      {"QIMRegisterApplications({length: 1, 0: '%T%/Sample.app'})", "code 19"},
      {"QIMRegisterApplications(['%T%/Sample.app', 'Other.app'])", "code -29"},
  };
  // One engine serves all the cases, so the count of 0 after each call also shows that no earlier
  // refusal has left a command behind.
  ScriptRun run;
  for (auto const& c : cases) {
    EXPECT_EQ(run.Call(WithTree(c.call, tree)), c.expected) << c.call;
    EXPECT_EQ(run.engine.GetPerformedCommandCount(), 0u) << c.call;
  }
  // The controller is not consulted for a call that is refused on its arguments.
  EXPECT_EQ(run.controller.asked, 0);
  for (auto const& text : run.log.Texts()) ADD_FAILURE() << "logged: " << text;
  EXPECT_TRUE(before == TreeSnapshot::Take(tree));
  std::string path;
  // The last case lists a good bundle before a relative path. The lookup finding nothing shows
  // that the whole list is checked before the first item is registered.
  EXPECT_FALSE(platform::ApplicationRegistry::Find(0, "com.velto.sample", "", path));
}

// Perform fails: the script sees false (no error), the tree is as it was, and
// the reason is logged at ERROR with the command's number.
TEST(QIMLinkAndAttributeFunctions, RefusedByTheShapeOfTheTree) {
  // The chown cases separate the steps that can fail: with '0' and '0' both ids resolve and the
  // link itself is refused, while unknown or empty names stop at resolution. The id 4294967295 is
  // refused because as an unsigned 32-bit value it equals -1, which chown takes to mean "leave
  // unchanged".
  struct Case {
    char const* name;
    std::string call;
    std::string errorLine;
  } const cases[] = {
      {"link over a file", "QIMCreateSymlink('%T%/file.txt', 'x')",
       "1 Unable to create symlink at \"%T%/file.txt\""},
      {"delete a file as a link", "QIMDeleteSymlink('%T%/file.txt')",
       "1 Unable to preserve symlink target for path \"%T%/file.txt\""},
      {"delete a folder as a link", "QIMDeleteSymlink('%T%/Folder')",
       "1 Unable to preserve symlink target for path \"%T%/Folder\""},
      {"copy a file as a link", "QIMCopySymlink('%T%/file.txt', '%T%/copy')",
       "1 Unable to read symlink target of source file \"%T%/file.txt\""},
      {"copy onto an existing item", "QIMCopySymlink('%T%/link', '%T%/dangling')",
       "1 Unable to create symlink at \"%T%/dangling\""},
      {"alias of nothing", "QIMCreateMacAlias('%T%/a', '%T%/missing', null)",
       "1 Unable to create Mac alias at \"%T%/a\" referring to \"%T%/missing\""},
      {"alias over a file", "QIMCreateMacAlias('%T%/file.txt', '%T%/Folder', null)",
       "1 Unable to create Mac alias at \"%T%/file.txt\" referring to \"%T%/Folder\""},
      {"alias in a missing folder", "QIMCreateMacAlias('%T%/none/a', '%T%/Folder', null)",
       "1 Unable to create Mac alias at \"%T%/none/a\" referring to \"%T%/Folder\""},
      {"retarget a folder", "QIMRetargetMacAlias('%T%/Folder', '%T%/file.txt')",
       "1 Unable to preserve original alias file at \"%T%/Folder\""},
      {"retarget a file that is no alias", "QIMRetargetMacAlias('%T%/file.txt', '%T%/Folder')",
       "1 Unable to retarget Mac alias at \"%T%/file.txt\" referring to \"%T%/Folder\""},
      {"retarget to nothing", "QIMRetargetMacAlias('%T%/Old Alias', '%T%/missing')",
       "1 Unable to retarget Mac alias at \"%T%/Old Alias\" referring to \"%T%/missing\""},
      {"mode of a link", "QIMChmodCommand('%T%/link', 511)",
       "1 Unable to get permissions of \"%T%/link\""},
      {"mode of nothing", "QIMChmodCommand('%T%/missing', 511)",
       "1 Unable to get permissions of \"%T%/missing\""},
      {"owner of a link", "QIMChownCommand('%T%/link', '0', '0')",
       "1 Unable to preserve owner and group of \"%T%/link\""},
      {"unknown user", "QIMChownCommand('%T%/file.txt', 'no-such-user-here', '0')",
       "1 Unable to resolve user \"no-such-user-here\" for path \"%T%/file.txt\""},
      {"empty user", "QIMChownCommand('%T%/file.txt', '', '0')",
       "1 Unable to resolve user \"\" for path \"%T%/file.txt\""},
      {"unknown group", "QIMChownCommand('%T%/file.txt', '0', 'no-such-group-here')",
       "1 Unable to resolve group \"no-such-group-here\" for path \"%T%/file.txt\""},
      {"empty group", "QIMChownCommand('%T%/file.txt', '0', '')",
       "1 Unable to resolve group \"\" for path \"%T%/file.txt\""},
      {"an id beyond the range", "QIMChownCommand('%T%/file.txt', '4294967295', '0')",
       "1 Unable to resolve user \"4294967295\" for path \"%T%/file.txt\""},
      {"display attributes of nothing", "QIMSetDisplayAttributes('%T%/missing', 1, 1)",
       "1 Unable to read display attributes of \"%T%/missing\""},
  };
  int n = 0;
  for (auto const& c : cases) {
    std::string const tree = MakeTree("Tree" + std::to_string(++n));
    TreeSnapshot const before = TreeSnapshot::Take(tree);
    ScriptRun run;
    EXPECT_EQ(run.Call(WithTree(c.call, tree)), "false") << c.name;
    // A command that fails is not kept, so no later rollback would clean up after it. It has to
    // undo its own partial work, which the snapshot and the temporary names below check.
    EXPECT_EQ(run.engine.GetPerformedCommandCount(), 0u) << c.name;
    bool found = false;
    // Both the text and the level must match; the right text logged at another level leaves the
    // case failing.
    for (auto const& line : run.log.lines)
      if (line.text == WithTree(c.errorLine, tree)) found = line.level == LogAppender::kLogError;
    EXPECT_TRUE(found) << c.name << "\n" << run.LogText();
    TreeSnapshot const after = TreeSnapshot::Take(tree);
    EXPECT_TRUE(before == after) << c.name << "\n" << TreeSnapshot::Difference(before, after);
    for (auto const& temp : run.TempNames()) EXPECT_FALSE(Exists(temp)) << c.name << " " << temp;
  }
}

TEST(QIMLinkAndAttributeFunctions, NamesResolveWhenTheScriptCalls) {
  std::string const tree = MakeTree("Tree");
  ScriptRun run;
  run.controller.goOn = false;  // resolution happens before the engine is asked
  // The halt ends the whole script instead of raising an error that the wrapper could catch, hence
  // "eval failed" and not "code". The two lines expected below carry no command number, as the
  // names are resolved before a command is performed.
  EXPECT_EQ(run.Call(WithTree("QIMChownCommand('%T%/file.txt', 'root', '0')", tree)),
            "eval failed -34");
  EXPECT_TRUE(
      run.Logged(WithTree("User \"root\" resolved to uid 0 for path \"%T%/file.txt\"", tree)))
      << run.LogText();
  EXPECT_TRUE(run.Logged(WithTree("Group \"0\" resolved to gid 0 for path \"%T%/file.txt\"", tree)))
      << run.LogText();
}

// Another process swaps the item for a link to something else between the
// command's reading of the old value and its change: the change still lands
// on the item that was read, and the link's target is left alone.
TEST(QIMLinkAndAttributeFunctions, ASwapForALinkRedirectsNoChange) {
  OtherOwner const other = Other();
  struct Case {
    char const* name;
    std::string call;
  } const cases[] = {
      {"mode", "QIMChmodCommand('%T%/file.txt', 511)"},
      {"owner", "QIMChownCommand('%T%/file.txt', '" + std::to_string(other.uid) + "', '" +
                    std::to_string(other.gid) + "')"},
  };
  int n = 0;
  for (auto const& c : cases) {
    std::string const tree = MakeTree("Tree" + std::to_string(++n));
    // The file that the swapped-in link will point to. Its mode 0600 differs from the 0777 that
    // the mode case sets, so a change that followed the link would be visible.
    std::string const victim = tree + "/Folder/victim";
    testsupport::WriteFile(victim, "victim");
    ::chmod(victim.c_str(), 0600);
    struct stat const victimBefore = StatOf(victim);
    // The hook set below refers to variables of this loop pass. This object is declared after them
    // and so is destroyed first, also when the test leaves early.
    FileSystemFaults::ResetOnExit reset;
    FileSystemFaults::SetOperationHook([&](FileSystemFaults::Operation, std::string const& path) {
      if (path != tree + "/file.txt") return;
      // The original file is kept under a new name, so the test can later see whether the change
      // reached it, and its old path becomes a link to the victim.
      fs::rename(path, tree + "/moved.txt");
      fs::create_symlink(victim, path);
    });
    ScriptRun run;
    EXPECT_EQ(run.Call(WithTree(c.call, tree)), "true") << c.name << "\n" << run.LogText();
    struct stat const victimAfter = StatOf(victim);
    EXPECT_EQ(victimAfter.st_mode, victimBefore.st_mode) << c.name;
    EXPECT_EQ(victimAfter.st_uid, victimBefore.st_uid) << c.name;
    EXPECT_EQ(victimAfter.st_gid, victimBefore.st_gid) << c.name;
    // This is the item the command had read, now under its new name, and it must carry the new
    // mode (511 is 0777) or the new owner.
    struct stat const moved = StatOf(tree + "/moved.txt");
    if (std::string(c.name) == "mode")
      EXPECT_EQ(moved.st_mode & 07777, 0777u);
    else
      EXPECT_EQ(moved.st_uid, other.uid);
    run.engine.CommitPerformedCommands();
  }
}

// A regular file that takes the link's place while the link is deleted, or
// before the deletion is rolled back, is neither deleted nor replaced by a
// link: the command removes and puts back only the link it checked.
TEST(QIMLinkAndAttributeFunctions, AFileInTheLinksPlaceIsNeverDeletedOrReplaced) {
  struct Case {
    char const* name;
    bool swapBeforeDelete;  // else before the rollback
  } const cases[] = {{"swapped before the delete", true}, {"swapped before the rollback", false}};
  int n = 0;
  for (auto const& c : cases) {
    std::string const tree = MakeTree("Tree" + std::to_string(++n));
    std::string const link = tree + "/link";
    // Removes the link itself first; writing straight to the path would follow the link and change
    // file.txt. When the link is already gone, the removal does nothing and the file is simply
    // created.
    auto swap = [&] {
      fs::remove(link);
      testsupport::WriteFile(link, "precious");
    };
    FileSystemFaults::ResetOnExit reset;
    if (c.swapBeforeDelete) {
      FileSystemFaults::SetOperationHook([&](FileSystemFaults::Operation, std::string const& path) {
        // Acts only while the path is still a symlink, so later operations on the same path find
        // the regular file and leave it alone.
        if (path == link && fs::is_symlink(fs::symlink_status(link))) swap();
      });
    }
    ScriptRun run;
    std::string const answer = run.Call("QIMDeleteSymlink('" + link + "')");
    if (c.swapBeforeDelete) {
      // The command has met a file where it expected its link, so it must report failure and leave
      // the file in place.
      EXPECT_EQ(answer, "false") << c.name << "\n" << run.LogText();
      EXPECT_TRUE(
          run.Logged(WithTree("1 Unable to preserve symlink target for path \"%T%/link\"", tree)))
          << c.name << "\n"
          << run.LogText();
    } else {
      ASSERT_EQ(answer, "true") << c.name << "\n" << run.LogText();
      swap();
      // The link cannot be put back because its place is taken, so the rollback reports failure
      // instead of overwriting the file.
      EXPECT_FALSE(run.engine.RollbackPerformedCommands()) << c.name;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link))) << c.name;
    EXPECT_EQ(testsupport::ReadFile(link), "precious") << c.name;
    if (c.swapBeforeDelete) {
      EXPECT_TRUE(IsEmptyOrMissing(CleanupFolder())) << c.name;
    }
    FileSystemFaults::Reset();
    // Emptied at the end of each pass so that leftovers cannot affect a later check of this
    // folder.
    fs::remove_all(CleanupFolder());
  }
}

TEST(QIMLinkAndAttributeFunctions, RegistrationWarnsAndGoesOn) {
  std::string const tree = MakeTree("Tree");
  ScriptRun run;
  // An empty list succeeds and logs nothing but still uses up number 1, which is why the lines of
  // the next call start with 2.
  EXPECT_EQ(run.Call("QIMRegisterApplications([])"), "true");
  EXPECT_TRUE(run.log.lines.empty()) << run.LogText();
  // The missing bundle comes first on purpose: finding the second one registered shows that a
  // failure earns a warning and does not end the loop over the list.
  EXPECT_EQ(
      run.Call(WithTree("QIMRegisterApplications(['%T%/Missing.app', '%T%/Sample.app'])", tree)),
      "true");
  bool warned = false;
  for (auto const& line : run.log.lines)
    warned |= line.level == LogAppender::kLogWarning &&
              line.text ==
                  WithTree("2 Attempt to register application at \"%T%/Missing.app\" failed", tree);
  EXPECT_TRUE(warned) << run.LogText();
  std::string path;
  EXPECT_TRUE(platform::ApplicationRegistry::Find(0, "com.velto.sample", "", path));
  EXPECT_EQ(path, tree + "/Sample.app");
  // Registration cannot be undone, so the rollback answers false and logs both the reason and the
  // failing command.
  EXPECT_FALSE(run.engine.RollbackPerformedCommands());
  EXPECT_TRUE(run.Logged("2 Rollback of app registration is not supported")) << run.LogText();
  EXPECT_TRUE(run.Logged("2 Error rolling back command QIMRegisterApplicationsCommand"))
      << run.LogText();
}

// Alias data live in extended attributes, which ext4 limits to about 4 KB for
// a file: past that the command fails with a line that says so and leaves
// nothing behind; a retarget whose longer record no longer fits fails the
// same way and leaves the alias as it was.
TEST(QIMLinkAndAttributeFunctions, AliasDataBeyondTheAttributeSpace) {
  // Works in two halves: first an alias that does not fit when it is created, then one that fits
  // exactly until a retarget makes its record longer.
  std::string const tree = MakeTree("Tree");
  std::string const icons = tree + "/big icons";
  if (MakeIconSource(icons, 256 * 1024))
    GTEST_SKIP() << "this file system takes large extended attributes";
  // The largest icon the file system holds: an alias needs its record too.
  std::size_t size = 8192;
  while (size > 0 && !MakeIconSource(icons, size)) size -= 16;
  // The search steps down by 16 from 8192, a multiple of 16, so it lands on 0 exactly and the
  // unsigned size cannot wrap around. Reaching 0 means that no icon could be stored at all.
  ASSERT_GT(size, 0u);

  char const fits[] =
      "1 Unable to fit the alias data of \"%1%\" in the file's extended attributes: the file "
      "system gives all of them about 4 KB together";
  auto tooLargeLine = [&](std::string const& alias) {
    // Works on a copy, so the template keeps its marker for the next alias.
    std::string line = fits;
    return line.replace(line.find("%1%"), 3, alias);
  };
  {
    ScriptRun run;
    // The icon alone just fits in a file of its own, but the alias has to hold a record of its
    // target as well and so runs out of space.
    EXPECT_EQ(run.Call("QIMCreateMacAlias(" + Quoted(tree + "/a") + ", " +
                       Quoted(tree + "/file.txt") + ", " + Quoted(icons) + ")"),
              "false");
    EXPECT_TRUE(run.Logged(tooLargeLine(tree + "/a"))) << run.LogText();
    EXPECT_FALSE(Exists(tree + "/a"));
  }

  // An alias whose icons leave less room than a longer record needs.
  std::string const alias = tree + "/Full Alias";
  FileSystemPath const iconPath(icons);
  // Shrinks the icon until an alias to the short path "/Folder" fits. Stopping at the first
  // success leaves little spare room in the alias, which the retarget below relies on.
  while (size > 0) {
    ASSERT_TRUE(MakeIconSource(icons, size));
    if (FileSystemUtilsMac::CreateMacAlias(FileSystemPath(alias), FileSystemPath(tree + "/Folder"),
                                           &iconPath))
      break;
    size -= 16;
  }
  ASSERT_TRUE(Exists(alias));
  // Two names of 200 characters stay below the usual limit of 255 for one name, yet add 402
  // characters to the tree's path, against 7 for "/Folder". The record for this target therefore
  // needs far more room.
  std::string const far = tree + "/" + std::string(200, 'f') + "/" + std::string(200, 'g');
  fs::create_directories(far);
  // Taken after the deep folders are made, so that they do not count as a change caused by the
  // command.
  TreeSnapshot const before = TreeSnapshot::Take(tree);
  ScriptRun run;
  EXPECT_EQ(run.Call("QIMRetargetMacAlias(" + Quoted(alias) + ", " + Quoted(far) + ")"), "false");
  EXPECT_TRUE(run.Logged(tooLargeLine(alias))) << run.LogText();
  TreeSnapshot const after = TreeSnapshot::Take(tree);
  EXPECT_TRUE(before == after) << TreeSnapshot::Difference(before, after);
  EXPECT_EQ(AliasTarget(alias), tree + "/Folder");
  // Makes sure that a backup was really mentioned; with an empty list the loop below would pass
  // without checking anything.
  ASSERT_FALSE(run.TempNames().empty()) << run.LogText();
  for (auto const& temp : run.TempNames()) EXPECT_FALSE(Exists(temp)) << temp;
}

}  // namespace
