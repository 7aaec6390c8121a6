/*
 * Checks the self-heal command, which calls SHRepair in a framework found around a given path, and
 * the self-heal uninstall command, which runs the RemoverTool of uninstallers that target the
 * enclosing application. The helpers build application, framework and uninstaller bundles under
 * the test's root, and the commands then run either through the script engine or directly with a
 * RecordingLog. The library fixture keeps a record of its last call and the tool scripts append to
 * removers.log, so the tests can compare what was really called as well as what was logged.
 * Neither command can be rolled back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ProgramsTestSupport.h"
#include "actions/QIMVeltoSelfHealCommand.h"
#include "actions/QIMVeltoSelfHealUninstallCommand.h"
#include "foundation/FileSystemUtils.h"
#include "platform/PropertyList.h"
#include "platform/SharedLibrary.h"

using namespace actionstest;
using platform::PlistDict;
using platform::PlistValue;
using testsupport::ReadFile;

namespace {

void WriteInfo(std::string const& path, PlistDict const& info) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string error;
  ASSERT_TRUE(platform::PropertyList::WriteXmlFile(path, info, error)) << error;
}

// An application bundle with its executable; returns its folder.
std::string MakeApp(std::string const& name, std::string const& identifier) {
  std::string app = InRoot("/Applications/" + name + ".app");
  WriteInfo(app + "/Contents/Info.plist",
            {{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", name}});
  WriteScript(app + "/Contents/MacOS/" + name, "exit 0\n");
  return app;
}

// A framework inside the application whose executable is `library`; returns a
// path inside the framework.
std::string MakeFramework(std::string const& app, std::string const& library) {
  std::string framework = app + "/Contents/Frameworks/VeltoSelfHealing.framework";
  WriteInfo(framework + "/Resources/Info.plist", {{"CFBundleExecutable", "VeltoSelfHealing"}});
  // copy_file throws when the target exists, so this helper can be called once for a given
  // application folder.
  std::filesystem::copy_file(library, framework + "/VeltoSelfHealing");
  ::chmod((framework + "/VeltoSelfHealing").c_str(), 0755);
  // The commands take a path within the bundle and look for the enclosing one, so a folder below
  // the framework is returned and not the framework itself.
  return framework + "/Resources";
}

// Opens the library next to the given Resources folder and asks its SHFixtureLastCall symbol for
// the recorded call. A failure to load or to find the symbol comes back as text, so the comparison
// in the test fails with the cause in its message.
std::string LastRepairCall(std::string const& inside) {
  std::string library = std::filesystem::path(inside).parent_path().string() + "/VeltoSelfHealing";
  std::string error;
  auto loaded = platform::SharedLibrary::Open(library, error);
  if (!loaded) return "cannot load: " + error;
  auto last = reinterpret_cast<char const* (*)()>(loaded->Symbol("SHFixtureLastCall"));
  // The characters are copied into the returned string before `loaded` is destroyed, so the result
  // does not depend on the library staying open.
  return last ? last() : "no SHFixtureLastCall";
}

TEST(QIMVeltoSelfHeal, TheLibraryReceivesTheBundlesAndTheOptions) {
  ScriptFixture f;
  std::string app = MakeApp("Sample", "com.velto.sample");
  std::string inside = MakeFramework(app, VELTO_SELFHEAL_FIXTURE);
  std::string framework = std::filesystem::path(inside).parent_path().string();

  // The last three arguments leave no trace in the recorded call, yet they have to be there:
  // FailuresGiveTheirLines gets code 20 for the same function with two arguments.
  EXPECT_EQ(f.Eval("QIMVeltoSelfHeal(" + ScriptString(inside) + ", 'repair', 'a', 'b', 'c')"),
            "true");
  EXPECT_EQ(LastRepairCall(inside), "framework=" + framework + "\napplication=" + app +
                                        "\nreserved=null\nflags=0\n"
                                        "SUPPRESS_PREFERENCE_UI=true\nRUN_SILENT_INSTALL=true\n"
                                        "INSTALL_MODE=repair\n");
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug,
                         "1 Found framework bundle containing path \"" + inside + "\""));
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug,
                         "1 Found application bundle containing path \"" + inside + "\""));
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug, "1 Using install mode \"repair\""));
  EXPECT_TRUE(
      f.LoggedAt(LogAppender::kLogDebug, "1 Self healing with \"" + inside + "\" succeeded"));

  // Without an install mode there is no INSTALL_MODE entry.
  EXPECT_EQ(f.Eval("QIMVeltoSelfHeal(" + ScriptString(inside) + ", '', 'a', 'b', 'c')"), "true");
  EXPECT_EQ(LastRepairCall(inside), "framework=" + framework + "\napplication=" + app +
                                        "\nreserved=null\nflags=0\n"
                                        "SUPPRESS_PREFERENCE_UI=true\nRUN_SILENT_INSTALL=true\n");

  // A repair is not undone: the rollback says so and fails for each.
  EXPECT_FALSE(f.engine.RollbackPerformedCommands());
  // The leading 2 is the second call, the one with no install mode. The line for command 1 below
  // shows that both were tried although each failed.
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug,
                         "2 Rollback of self-healed assets is not supported for VeltoSelfHealing "
                         "at \"" +
                             inside + "\" and install mode \"\""));
  EXPECT_TRUE(f.Logged("1 Error rolling back command QIMVeltoSelfHealCommand"));
}

TEST(QIMVeltoSelfHeal, FailuresGiveTheirLines) {
  std::string app = MakeApp("Sample", "com.velto.sample");
  std::string inside = MakeFramework(app, VELTO_SELFHEAL_FIXTURE);
  std::string other = MakeApp("Other", "com.velto.other");
  std::string noRepair = MakeFramework(other, VELTO_NOREPAIR_FIXTURE);
  // This framework holds the working library but lies outside an application, so the search for
  // the application is what fails.
  std::string loose = InRoot("/Library/Frameworks/Loose.framework");
  WriteInfo(loose + "/Resources/Info.plist", {{"CFBundleExecutable", "Loose"}});
  std::filesystem::copy_file(VELTO_SELFHEAL_FIXTURE, loose + "/Loose");
  ::chmod((loose + "/Loose").c_str(), 0755);
  struct Case {
    char const* name;
    std::string path;
    char const* mode;
    std::string line;
  } cases[] = {
      {"an application without a framework", app + "/Contents/Resources", "",
       "Unable to locate enclosing framework bundle for path \"" + app + "/Contents/Resources\""},
      {"a framework outside any application", loose + "/Resources", "",
       "Unable to locate enclosing application bundle for path \"" + loose + "/Resources\""},
      {"no SHRepair", noRepair, "",
       "Unable to load SHRepair from framework with executable at \"" + noRepair + "\""},
      {"a code", inside, "fail-7", "VeltoSelfHealing SHRepair failed with error code 7"},
  };
  for (auto const& c : cases) {
    RecordingLog log;
    // The commands are built without an engine here, so the logged lines have no leading command
    // number, and the last one must be the error itself.
    QIMVeltoSelfHealCommand command(log, FileSystemPath(c.path), c.mode);
    EXPECT_FALSE(command.Perform()) << c.name;
    ASSERT_FALSE(log.lines.empty()) << c.name;
    EXPECT_EQ(log.lines.back().level, LogAppender::kLogError) << c.name;
    EXPECT_EQ(log.lines.back().text, c.line) << c.name;
  }
  ScriptFixture f;
  EXPECT_EQ(f.CodeOf("QIMVeltoSelfHeal(" + ScriptString(inside) + ", 'repair')"), "20");
  EXPECT_EQ(f.CodeOf("QIMVeltoSelfHeal('Resources', 'repair', 'a', 'b', 'c')"), "-29");
}

// An uninstaller bundle beside the applications whose RemoverTool records
// its name and arguments in <root>/removers.log and exits with 4.
std::string MakeUninstaller(std::string const& name, PlistDict info, bool withTool = true) {
  std::string bundle = InRoot("/Applications/" + name);
  WriteInfo(bundle + "/Contents/Info.plist", info);
  std::filesystem::create_directories(bundle + "/Contents/MacOS");
  if (withTool)
    WriteScript(bundle + "/Contents/MacOS/RemoverTool",
                "echo \"" + name + " $*\" >> '" + InRoot("/removers.log") + "'\nexit 4\n");
  return bundle;
}

// The tools append, so the lines stand in the order of the runs. A log that does not exist gives
// an empty list, which is what a test sees when no tool ran.
std::vector<std::string> RemoversRun() {
  std::vector<std::string> lines;
  std::ifstream in(InRoot("/removers.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(QIMVeltoSelfHealUninstall, OnlyUninstallersThatTargetTheWholeIdentifierRunTheirTools) {
  std::string app = MakeApp("Sample", "com.velto.sample");
  std::string inside = app + "/Contents/Resources";
  std::filesystem::create_directories(inside);
  // The application itself names its own identifier: it is never a candidate.
  WriteInfo(app + "/Contents/Info.plist", {{"CFBundleIdentifier", "com.velto.sample"},
                                           {"CFBundleExecutable", "Sample"},
                                           {"VSHTargetBundleID", "com.velto.sample"}});
  // Should the application's own tool run, directly or through the link in Linked.app, the line
  // "self" would spoil the comparison with the expected runs.
  WriteScript(app + "/Contents/MacOS/RemoverTool",
              "echo self >> '" + InRoot("/removers.log") + "'\n");
  // The target must equal the application's identifier in full and in letter case: for
  // "com.velto.sample", the shorter "com.velto", the longer "com.velto.sample.plus" and the
  // differing "com.velto.sampLe" do not match. A target that is a number, or missing, does not
  // either.
  struct Uninstaller {
    char const* name;
    PlistValue target;  // an empty dictionary: no VSHTargetBundleID at all
    bool runs;
  } uninstallers[] = {
      {"Equal.app", "com.velto.sample", true},
      {"AlsoEqual.app", "com.velto.sample", true},
      {"Prefix.app", "com.velto.", false},
      {"Family.app", "com.velto", false},
      {"Longer.app", "com.velto.sample.plus", false},
      {"Differs.app", "com.velto.sampLe", false},
      {"Empty.app", "", false},
      {"NotAString.app", 7, false},
      {"NoTarget.app", PlistDict{}, false},
  };
  for (auto const& u : uninstallers) {
    PlistDict info;
    if (!u.target.Is<PlistDict>()) info["VSHTargetBundleID"] = u.target;
    MakeUninstaller(u.name, info);
  }
  // Matching, but their tools are missing, or could have been put there by
  // someone other than root.
  MakeUninstaller("NoTool.app", {{"VSHTargetBundleID", "com.velto.sample"}}, false);
  std::string writable =
      MakeUninstaller("Writable.app", {{"VSHTargetBundleID", "com.velto.sample"}});
  ::chmod((writable + "/Contents/MacOS/RemoverTool").c_str(), 0775);
  // Built by hand because its tool is to be a symbolic link. The link leads to a real script, so a
  // broken target cannot be the reason it is turned down.
  std::string linked = InRoot("/Applications/Linked.app");
  WriteInfo(linked + "/Contents/Info.plist", {{"VSHTargetBundleID", "com.velto.sample"}});
  std::filesystem::create_directories(linked + "/Contents/MacOS");
  std::filesystem::create_symlink(app + "/Contents/MacOS/RemoverTool",
                                  linked + "/Contents/MacOS/RemoverTool");
  // Giving a file to another user needs root, so the foreign-owner case is set up and checked only
  // then.
  bool asRoot = ::geteuid() == 0;
  std::string foreign;
  if (asRoot) {
    foreign = MakeUninstaller("Foreign.app", {{"VSHTargetBundleID", "com.velto.sample"}});
    ASSERT_EQ(::chown((foreign + "/Contents/MacOS/RemoverTool").c_str(), 1, 1), 0);
  }

  ScriptFixture f;
  EXPECT_EQ(f.Eval("QIMVeltoSelfHealUninstall(" + ScriptString(inside) + ")"), "true");

  // Those that run, run in listing order, each with its own path and the
  // application's; a nonzero exit changes nothing.
  std::vector<FileSystemPath> listing;
  // The order of a folder listing is not fixed, so the expected order is taken from a listing made
  // here and not written down.
  FileSystemUtils::ChildrenForDirectory(FileSystemPath(InRoot("/Applications")), listing);
  std::vector<std::string> expected;
  for (auto const& child : listing) {
    std::string name = child.NameAsUTF8String();
    if (name != "Equal.app" && name != "AlsoEqual.app") continue;
    std::string tool = child.AsUTF8String() + "/Contents/MacOS/RemoverTool";
    // In a shell `$*` leaves out the script's own name, so the tool path seen here was passed as
    // the first argument and the application as the second. A line reads: Equal.app, the tool
    // path, the application path.
    expected.push_back(name + " " + tool + " " + app);
    EXPECT_TRUE(f.Logged("Inspecting the uninstaller at \"" + child.AsUTF8String() +
                         "\" for the self-healing library at \"" + inside + "\""));
    EXPECT_TRUE(f.Logged("RemoverTool at \"" + tool + "\" exited with code \"4\""));
  }
  // Comparing the whole list also proves that none of the tools turned down above ran, since a run
  // would have added a line.
  EXPECT_EQ(RemoversRun(), expected);
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogWarning,
                         "No RemoverTool was found in the uninstaller at \"" +
                             InRoot("/Applications/NoTool.app") +
                             "\" for the self-healing library at \"" + inside + "\""));
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogWarning,
                         "The RemoverTool at \"" + writable + "/Contents/MacOS/RemoverTool\""));
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogWarning,
                         "The RemoverTool at \"" + linked + "/Contents/MacOS/RemoverTool\""));
  if (asRoot) {
    EXPECT_TRUE(f.LoggedAt(LogAppender::kLogWarning,
                           "The RemoverTool at \"" + foreign + "/Contents/MacOS/RemoverTool\""));
  }
  EXPECT_TRUE(f.Logged("Ignoring the uninstaller at \"" + InRoot("/Applications/Empty.app") +
                       "\" with an empty target"));

  EXPECT_FALSE(f.engine.RollbackPerformedCommands());
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug,
                         "Rollback of self-healing uninstall is not supported for "
                         "VeltoSelfHealing at \"" +
                             inside + "\""));
}

TEST(QIMVeltoSelfHealUninstall, WithoutUninstallersOrWithoutAnApplication) {
  std::string app = MakeApp("Sample", "com.velto.sample");
  std::string inside = app + "/Contents/Resources";
  std::filesystem::create_directories(inside);
  RecordingLog log;
  // The application is there but no uninstaller is, and that counts as success.
  QIMVeltoSelfHealUninstallCommand none(log, FileSystemPath(inside));
  EXPECT_TRUE(none.Perform());
  EXPECT_EQ(log.Texts().back(),
            "No uninstallers were found for the self-healing library at \"" + inside + "\"");

  std::string anonymous = InRoot("/Applications/Anonymous.app");
  WriteInfo(anonymous + "/Contents/Info.plist", {{"CFBundleExecutable", "Anonymous"}});
  WriteScript(anonymous + "/Contents/MacOS/Anonymous", "exit 0\n");
  std::filesystem::create_directories(anonymous + "/Contents/Resources");
  // An application without an identifier and a path with no application around it end in the same
  // error: the command needs both the bundle and its identifier.
  for (std::string path : {anonymous + "/Contents/Resources", InRoot("/Library")}) {
    RecordingLog failed;
    QIMVeltoSelfHealUninstallCommand command(failed, FileSystemPath(path));
    EXPECT_FALSE(command.Perform()) << path;
    EXPECT_EQ(failed.lines.back().level, LogAppender::kLogError);
    EXPECT_EQ(
        failed.Texts().back(),
        "Unable to locate enclosing application bundle information for path \"" + path + "\"");
  }
  ScriptFixture f;
  EXPECT_EQ(f.CodeOf("QIMVeltoSelfHealUninstall()"), "20");
  EXPECT_TRUE(RemoversRun().empty());
}

}  // namespace
