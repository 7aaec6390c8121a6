// The installer's start-up, run as the built program: the option grammar, the
// exit codes and the lines it writes on standard output.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/VuskFiles.h"
#include "engine/InstallerRunTestSupport.h"
#include "support/TestSystemRoot.h"

namespace {

using installerrun::RunInstaller;

std::string const kBegin = "Begin Velto Setup\n";

// Takes the full exit code, which can differ from the status the shell reports: a code of 256 is
// printed as 256 but cannot fit into a status byte.
std::string End(int code) { return "End Velto Setup.  Exit code: " + std::to_string(code) + "\n"; }

// An install medium without payloads: enough for every mode to start.
class EmptyMedium {
 public:
  // The folder member is constructed before this body runs, so its path already exists here.
  EmptyMedium() { std::filesystem::create_directory(folder_.Path() + "/payloads"); }
  std::string const& Path() const { return folder_.Path(); }
  std::string ParentOption() const { return "--installerParent=" + folder_.Path(); }

 private:
  testsupport::TempDir folder_;
};

// Nothing follows the heading in these runs, so the closing line comes directly after it in the
// expected output.
std::string TerminalListing(std::string const& parent) {
  return "Installer Parent Path: " + parent + "\nInstallation properties:\n";
}

// An option that is not recognised falls back to the wizard and its 4, as with "-mode=terminal". A
// recognised --mode with a bad value stops with 1 before any "UI mode" line.
TEST(InstallerEngineTest, OptionGrammarPicksTheModeAndTheExitCode) {
  EmptyMedium medium;
  std::string const parent = medium.ParentOption();
  std::string const terminal =
      kBegin + "UI mode: Terminal\n" + TerminalListing(medium.Path()) + End(0);
  std::string const gui = kBegin + "UI mode: Full GUI\n" + End(4);
  // The empty medium has no scripts folder, so silent mode gets as far as naming the path it tried
  // and then ends with 4.
  std::string const silent = kBegin + "UI mode: Silent\n" + "Unable to load silent workflow from " +
                             medium.Path() + "/resources/common/scripts\n" + End(4);
  // In the "further =" row the value is split off at the first equals sign, which gives
  // "terminal=1", not a known mode.
  struct Case {
    char const* name;
    std::vector<std::string> arguments;
    int status;
    std::string out;
  } const cases[] = {
      {"terminal", {"--mode=terminal"}, 0, terminal},
      {"Terminal", {"--mode=Terminal"}, 0, terminal},
      {"gui", {"--mode=gui"}, 4, gui},
      {"GUI", {"--mode=GUI"}, 4, gui},
      {"no mode is the wizard", {}, 4, gui},
      {"silent", {"--mode=silent"}, 4, silent},
      {"Silent", {"--mode=Silent"}, 4, silent},
      {"first occurrence wins", {"--mode=silent", "--mode=gui"}, 4, silent},
      {"one hyphen is no option", {"-mode=terminal"}, 4, gui},
      {"case matters", {"--mode=TERMINAL"}, 1, kBegin + End(1)},
      {"unknown mode", {"--mode=bogus"}, 1, kBegin + End(1)},
      {"mode without =", {"--mode"}, 1, kBegin + End(1)},
      {"mode with empty value", {"--mode="}, 1, kBegin + End(1)},
      {"value keeps further =", {"--mode=terminal=1"}, 1, kBegin + End(1)},
      {"empty key is harmless", {"--", "--=x", "--mode=terminal"}, 0, terminal},
  };
  for (auto const& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // Every case needs a medium; the option goes last so that the arguments under test keep their
    // own order.
    arguments.push_back(parent);
    installerrun::Run run = RunInstaller(arguments);
    EXPECT_EQ(run.status, c.status) << c.name;
    // The complete output is compared, so an extra or missing line fails as well.
    EXPECT_EQ(run.out, c.out) << c.name;
  }
}

TEST(InstallerEngineTest, TheWizardWithoutADisplayFailsItsStartAtOnce) {
  installerrun::SampleMedium medium;
  // The empty variables hide any display of the machine running the tests, and the fixed backend
  // keeps GTK from trying another one. They apply to the child process only.
  installerrun::Run run = RunInstaller({"--mode=gui", medium.ParentOption()},
                                       {"DISPLAY=", "WAYLAND_DISPLAY=", "GDK_BACKEND=x11"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, kBegin + "UI mode: Full GUI\n" + End(4));
  // The reason goes to standard error; standard output carries just the usual lines.
  EXPECT_NE(run.err.find("Unable to open a display for the installation wizard."),
            std::string::npos)
      << run.err;
}

// A value other than "0" or empty stops the run with status 0, right after the opening line and
// without the closing one. Words and negative numbers count too.
TEST(InstallerEngineTest, ExitWorkflowEndsTheRunAtOnceUnlessItIsZero) {
  EmptyMedium medium;
  std::string const full = kBegin + "UI mode: Terminal\n" + TerminalListing(medium.Path()) + End(0);
  // No status field is needed, since the runs that stop and the runs that go on both end with 0.
  struct Case {
    char const* name;
    std::vector<std::string> arguments;
    std::string out;
  } const cases[] = {
      {"1", {"--ExitWorkflow=1"}, kBegin},
      {"a word", {"--ExitWorkflow=yes"}, kBegin},
      {"negative", {"--ExitWorkflow=-3"}, kBegin},
      {"also after a bad mode", {"--ExitWorkflow=1", "--mode=bogus"}, kBegin},
      {"0 goes on", {"--ExitWorkflow=0"}, full},
      {"empty goes on", {"--ExitWorkflow="}, full},
      {"without = goes on", {"--ExitWorkflow"}, full},
  };
  for (auto const& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(medium.ParentOption());
    // Leaves "bogus" as the only mode in that case, which alone would end with 1; the expected 0
    // shows that ExitWorkflow is decided first. The name is wrapped in std::string because
    // comparing two char pointers would compare addresses.
    if (std::string(c.name) != "also after a bad mode") arguments.push_back("--mode=terminal");
    installerrun::Run run = RunInstaller(arguments);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
  }
}

TEST(InstallerEngineTest, MediaOptimizationRunsOnlyForTheValueOne) {
  installerrun::SampleMedium medium;
  // Media optimization has its own closing line, which replaces the one from End.
  std::string const endOptimize = "End Media Optimization.  Exit code: 0\n";
  // In the last row "true" does not start the optimization, so the bad mode decides and the run
  // closes with 1.
  struct Case {
    char const* name;
    std::vector<std::string> arguments;
    std::string out;
  } const cases[] = {
      {"on the sample medium", {"--mediaOptimize=1", "--mode=terminal"}, kBegin + endOptimize},
      {"even after a bad mode", {"--mode=bogus", "--mediaOptimize=1"}, kBegin + endOptimize},
      {"true is not 1", {"--mediaOptimize=true", "--mode=bogus"}, kBegin + End(1)},
  };
  for (auto const& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(medium.ParentOption());
    installerrun::Run run = RunInstaller(arguments);
    EXPECT_EQ(run.out, c.out) << c.name;
  }
  // The session log (compressed once closed) records the platform step.
  testsupport::TempDir scratch;
  // Joins the logs of all the runs above into one text, so the checks below can only ask whether a
  // line occurs somewhere. The -f lets zcat read compressed and plain logs alike.
  testsupport::RunShell("find " + installerrun::Quote(testsupport::CurrentRoot().Path()) +
                        " -path '*/Logs/Velto/Installers/*' -type f -exec zcat -f {} + >" +
                        installerrun::Quote(scratch.Path() + "/log"));
  std::string const log = testsupport::ReadFile(scratch.Path() + "/log");
  EXPECT_NE(log.find("Optimizing for media"), std::string::npos) << log;
  EXPECT_NE(log.find("Media optimization not necessary on OSX"), std::string::npos) << log;
}

TEST(InstallerEngineTest, MediaOptimizationFailsWith13WithoutASession) {
  testsupport::TempDir medium;
  std::filesystem::create_directories(medium.Path() + "/payloads/Broken");
  // The XML breaks off with both elements still open, so this payload description cannot be
  // parsed.
  testsupport::WriteFile(medium.Path() + "/payloads/Broken/Broken.proxy.xml",
                         "<PayloadInfo version=\"1\"><InstallerProperties>");
  installerrun::Run run = RunInstaller({"--mediaOptimize=1", "--installerParent=" + medium.Path()});
  EXPECT_EQ(run.status, 13);
  EXPECT_EQ(run.out, kBegin + "End Media Optimization.  Exit code: 13\n");
}

// With --mode the first occurrence counts, but with --installerParent the last one does, whether
// it is valid or not. An empty value counts as given and is rejected like a relative path.
TEST(InstallerEngineTest, InstallerParentMustBeAnAbsolutePath) {
  EmptyMedium medium;
  struct Case {
    char const* name;
    std::vector<std::string> arguments;
    int status;
    std::string out;
  } const cases[] = {
      {"relative",
       {"--installerParent=relative/folder"},
       5,
       kBegin + "The installer parent \"relative/folder\" is not a valid absolute path.\n" +
           End(5)},
      {"empty",
       {"--installerParent="},
       5,
       kBegin + "The installer parent \"\" is not a valid absolute path.\n" + End(5)},
      {"the last one wins",
       {"--installerParent=relative", "--installerParent=" + medium.Path()},
       0,
       kBegin + "UI mode: Terminal\n" + TerminalListing(medium.Path()) + End(0)},
      {"the last one wins even when bad",
       {medium.ParentOption(), "--installerParent=x"},
       5,
       kBegin + "The installer parent \"x\" is not a valid absolute path.\n" + End(5)},
  };
  for (auto const& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // The mode is valid in each case, yet a bad parent ends the run before the "UI mode" line
    // appears.
    arguments.push_back("--mode=terminal");
    installerrun::Run run = RunInstaller(arguments);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
  }
}

TEST(InstallerEngineTest, OperatingSystemMustBe10_4_6OrLater) {
  EmptyMedium medium;
  std::string const plist =
      testsupport::CurrentRoot().Resolve("/System/Library/CoreServices/SystemVersion.plist");
  // Read once and kept, so each case edits the untouched text and not the result of the case
  // before.
  std::string const original = testsupport::ReadFile(plist);
  auto withVersion = [&](std::string const& version) {
    std::string text = original;
    std::string const from = "<string>10.4.11</string>";
    // The plist must contain exactly the 10.4.11 string: if find fails, replace is given npos and
    // throws std::out_of_range.
    text.replace(text.find(from), from.size(), "<string>" + version + "</string>");
    testsupport::WriteFile(plist, text);
  };
  // Parts are compared as numbers: 10.4.11 passes although it sorts before 10.4.6 as text. 10.5
  // passes with two parts, 10.4 counts as older than 10.4.6, and an empty or partly non-numeric
  // version is refused.
  struct Case {
    char const* version;
    int status;
  } const cases[] = {
      {"10.4.6", 0}, {"10.4.5", 9}, {"10.4.11", 0}, {"10.5", 0}, {"10.3.9", 9},
      {"11.0", 0},   {"10.4", 9},   {"10.4.x", 9},  {"", 9},     {"9.2.2", 9},
  };
  for (auto const& c : cases) {
    withVersion(c.version);
    installerrun::Run run = RunInstaller({"--mode=terminal", medium.ParentOption()});
    EXPECT_EQ(run.status, c.status) << c.version;
    if (c.status != 0) {
      // The mode line is already out when the version is refused, so the check comes after the
      // mode has been chosen.
      EXPECT_EQ(run.out, kBegin + "UI mode: Terminal\n" + End(c.status)) << c.version;
    }
  }
  std::filesystem::remove(plist);
  EXPECT_EQ(RunInstaller({"--mode=terminal", medium.ParentOption()}).status, 9)
      << "no SystemVersion.plist";
}

TEST(InstallerEngineTest, RootVolumeMustBeLocalWritableAndCaseInsensitive) {
  EmptyMedium medium;
  std::string const conf = testsupport::CurrentRoot().Resolve("/etc/simulated-volumes.conf");
  // Each failing row changes a single flag of the default declaration, so each condition is shown
  // to be enough for code 10 by itself.
  struct Case {
    char const* name;
    std::string declaration;
    int status;
  } const cases[] = {
      {"as declared by default", "/ local=1 writable=1 case-sensitive=0\n", 0},
      {"read-only", "/ local=1 writable=0 case-sensitive=0\n", 10},
      {"network", "/ local=0 writable=1 case-sensitive=0\n", 10},
      {"case-sensitive", "/ local=1 writable=1 case-sensitive=1\n", 10},
  };
  for (auto const& c : cases) {
    testsupport::WriteFile(conf, c.declaration);
    installerrun::Run run = RunInstaller({"--mode=terminal", medium.ParentOption()});
    EXPECT_EQ(run.status, c.status) << c.name;
  }

  // Here the case sensitivity comes from how the root itself is set up, not from a declaration
  // this test writes.
  testsupport::TestSystemRoot caseSensitive({"--case-sensitive"});
  EXPECT_EQ(RunInstaller({"--mode=terminal", medium.ParentOption()}).status, 10);
}

TEST(InstallerEngineTest, DatabaseWithOnlyItsBackupFailsWith12) {
  EmptyMedium medium;
  std::string backup;
  ASSERT_TRUE(vuskiDatabaseFile(VuskiDatabase::kBackup, backup));
  // The folders for the database may not exist yet in a new root; create_directories accepts those
  // that do.
  std::filesystem::create_directories(std::filesystem::path(backup).parent_path());
  // The text is no database, which shows that the backup's presence without the main file is
  // enough for code 12.
  testsupport::WriteFile(backup, "not looked into");
  installerrun::Run run = RunInstaller({"--mode=terminal", medium.ParentOption()});
  EXPECT_EQ(run.status, 12);
  EXPECT_EQ(run.out, kBegin + "UI mode: Terminal\n" + End(12));
}

TEST(InstallerEngineTest, InjectedStartupFaultsGiveTheirCodes) {
  EmptyMedium medium;
  struct Case {
    char const* fault;
    int code;
  } const cases[] = {
      {"script-engine", 3},
      {"exception", 9999},
      {"exit-code=42", 42},
      // A low byte of 0 must not read as success to the shell.
      {"exit-code=256", 256},
      {"exit-code=512", 512},
      {"exit-code=-256", -256},
      {"exit-code=-1", -1},
  };
  for (auto const& c : cases) {
    installerrun::Run run =
        RunInstaller({"--mode=terminal", medium.ParentOption()},
                     {std::string("VELTO_INJECT_FAULT=") + c.fault}, installerrun::FaultHarness());
    // Works out the status the shell should see. 9999 keeps its low byte, 15, and -1 becomes 255.
    // 256, 512 and -256 have a low byte of 0 and are expected as 255, while a true 0 would stay 0.
    int const status = c.code != 0 && c.code % 256 == 0 ? 255 : c.code & 0xFF;
    EXPECT_EQ(run.status, status) << c.fault;
    std::string const end = End(c.code);
    // Guards the subtraction below: with shorter output the unsigned difference would wrap round
    // and substr would throw.
    ASSERT_GE(run.out.size(), end.size()) << c.fault;
    // Only the tail is compared, so whatever was printed before the fault does not matter. The
    // closing line shows the full code even where the status had to be reduced.
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end) << c.fault;
  }
  // Without a fault the harness is the installer.
  EXPECT_EQ(
      RunInstaller({"--mode=terminal", medium.ParentOption()}, {}, installerrun::FaultHarness())
          .status,
      0);
}

}  // namespace
