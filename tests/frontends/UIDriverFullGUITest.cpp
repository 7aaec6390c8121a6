// The wizard driver's decisions that need no display: when and how it
// relaunches itself, what exit code a relaunch leaves, and what the wizard
// undoes at quit.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/QIMController.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallerEngine.h"
#include "foundation/FileSystemPath.h"
#include "frontends/UIDriverFullGUI.h"
#include "frontends/WizardQuitCleanup.h"
#include "payload/PayloadSessionManager.h"
#include "platform/MainBundle.h"
#include "scripting/ZSInitManager.h"
#include "support/TestSystemRoot.h"

namespace {

using Args = std::vector<std::string>;

// Each row pins one combination of rights and languages. Root relaunches only when both languages
// are known, they differ, and no -AppleLanguages was passed. A user without root relaunches even
// when the languages match, unless -norespawn is given. The planned arguments drop the program
// name and keep the rest, so {"Setup", "--mode=gui"} with en_US against fr_FR becomes
// {"--mode=gui", "-AppleLanguages", "(fr_FR)"}.
TEST(UIDriverFullGUITest, RelaunchPlanFollowsRightsAndLanguages) {
  struct Case {
    char const* name;
    Args raw;
    bool root;
    std::string ui, payload;
    bool relaunch;
    Args arguments;
  } const cases[] = {
      {"root, same language", {"Setup", "--mode=gui"}, true, "en_US", "en_US", false, {}},
      {"root, payload language unknown", {"Setup"}, true, "en_US", "", false, {}},
      {"root, interface language unknown", {"Setup"}, true, "", "fr_FR", false, {}},
      {"root, other language",
       {"Setup", "--mode=gui"},
       true,
       "en_US",
       "fr_FR",
       true,
       {"--mode=gui", "-AppleLanguages", "(fr_FR)"}},
      {"root, language already given",
       {"Setup", "-AppleLanguages", "(de_DE)"},
       true,
       "en_US",
       "fr_FR",
       false,
       {}},
      {"user, same language",
       {"Setup", "--mode=gui"},
       false,
       "en_US",
       "en_US",
       true,
       {"--mode=gui"}},
      {"user, other language",
       {"Setup"},
       false,
       "en_US",
       "fr_FR",
       true,
       {"-AppleLanguages", "(fr_FR)"}},
      {"user, language given",
       {"Setup", "-AppleLanguages", "(de_DE)"},
       false,
       "en_US",
       "fr_FR",
       true,
       {"-AppleLanguages", "(de_DE)"}},
      {"user with -norespawn", {"Setup", "-norespawn"}, false, "en_US", "fr_FR", false, {}},
      {"root with -norespawn", {"Setup", "-norespawn"}, true, "en_US", "fr_FR", false, {}},
  };
  for (auto const& c : cases) {
    UIDriverFullGUI::RelaunchPlan plan =
        UIDriverFullGUI::PlanRelaunch(c.raw, c.root, c.ui, c.payload);
    EXPECT_EQ(plan.relaunch, c.relaunch) << c.name;
    // Rows that expect no relaunch leave the argument list empty as a filler, so it is compared
    // only when a relaunch is planned.
    if (c.relaunch) {
      EXPECT_EQ(plan.arguments, c.arguments) << c.name;
    }
  }
}

// Answers as told and records what it was asked to run.
class FakeRunner : public UIDriverFullGUI::RelaunchRunner {
 public:
  // Result handed back by PreAuthorize: the table below expects 0 to lead on to Execute, 1 to end
  // with exit code 0 as a cancellation, and 2 to end with exit code 4.
  int authorization = 0;
  bool runs = true;
  // A raw wait status, not an exit code; build it with Exited() for a normal exit, or use a bare
  // signal number for a killed child.
  int waitStatus = 0;
  std::string command;
  Args arguments;
  int executions = 0;

  int PreAuthorize() override { return authorization; }
  // The status is filled in even when `runs` is false, so a row can pair a failed start with a
  // clean status of 0 and show that the return value decides.
  bool Execute(std::string const& c, Args const& a, int& status) override {
    ++executions;
    command = c;
    arguments = a;
    status = waitStatus;
    return runs;
  }
};

// Packs an exit code the way wait() reports a normal exit: the code in the second byte, the low
// byte zero. Exited(12) gives 3072, from which WEXITSTATUS reads 12, while a plain SIGKILL sits in
// the low bits and reads as death by signal.
int Exited(int code) { return (code & 0xff) << 8; }

// A child's own exit code passes through, and a failed start or a signal becomes 4. Codes 126 and
// 127 depend on who returned them: with root set they are the installer's and stay unchanged,
// while under the helper 126 means dismissed and becomes 0, and 127 means refused and becomes 4.
TEST(UIDriverFullGUITest, RelaunchExitCodeIsTheChildsOrTheFailure) {
  struct Case {
    char const* name;
    int authorization;
    bool runs;
    int waitStatus;
    int code;
    bool executed;
    bool root = true;  // the child is the installer itself, not the helper
  } const cases[] = {
      {"cancelled", 1, true, 0, 0, false},
      {"authorization failed", 2, true, 0, 4, false},
      {"could not be run", 0, false, 0, 4, true},
      {"child succeeded", 0, true, Exited(0), 0, true},
      {"child failed its start", 0, true, Exited(4), 4, true},
      {"child reported its own code", 0, true, Exited(12), 12, true},
      {"child killed", 0, true, SIGKILL, 4, true},
      {"installer's own 126", 0, true, Exited(126), 126, true},
      {"installer's own 127", 0, true, Exited(127), 127, true},
      {"helper dismissed", 0, true, Exited(126), 0, true, false},
      {"helper refused", 0, true, Exited(127), 4, true, false},
      {"killed under the helper", 0, true, SIGKILL, 4, true, false},
      {"installer's code under the helper", 0, true, Exited(12), 12, true, false},
  };
  // One plan serves all rows: root with en_US against ja_JP is a combination that relaunches, and
  // it supplies the language arguments checked after each execution.
  UIDriverFullGUI::RelaunchPlan plan =
      UIDriverFullGUI::PlanRelaunch({"Setup", "--mode=gui"}, true, "en_US", "ja_JP");
  for (auto const& c : cases) {
    FakeRunner runner;
    runner.authorization = c.authorization;
    runner.runs = c.runs;
    runner.waitStatus = c.waitStatus;
    EXPECT_EQ(
        UIDriverFullGUI::Relaunch(runner, plan, "/Setup.app/Contents/MacOS/Setup", c.root, nullptr),
        c.code)
        << c.name;
    // A cancelled or failed authorization must stop before anything is run; a command that could
    // not be run still counts as one attempt.
    EXPECT_EQ(runner.executions, c.executed ? 1 : 0) << c.name;
    if (c.executed) {
      EXPECT_EQ(runner.command, "/Setup.app/Contents/MacOS/Setup") << c.name;
      EXPECT_EQ(runner.arguments, (Args{"--mode=gui", "-AppleLanguages", "(ja_JP)"})) << c.name;
    }
  }
}

TEST(UIDriverFullGUITest, RespawnUsesTheLocaleTheLanguageScriptSet) {
  testsupport::TempDir dir;
  InstallerEngine engine{FileSystemPath(dir.Path())};
  platform::MainBundle::SetPathForTesting(std::string(VELTO_BINARY_DIR) + "/Setup.app");
  // Shared ownership lets the test go on reading the recorded command and arguments after handing
  // the runner to the driver.
  auto runner = std::make_shared<FakeRunner>();
  runner->waitStatus = Exited(7);
  UIDriverFullGUI::SetRelaunchRunnerForTesting(runner);
  // Running as root in the interface's own language: nothing to do.
  engine.SetEngineLocale("en_US");
  // No value means the current process carries on; a value means a relaunch took place and is the
  // exit code to leave with, here the 7 packed into waitStatus.
  EXPECT_EQ(UIDriverFullGUI::RespawnAndAuthorizeIfNeeded(engine), std::nullopt);
  EXPECT_EQ(runner->executions, 0);
  engine.SetEngineLocale("fr_FR");
  EXPECT_EQ(UIDriverFullGUI::RespawnAndAuthorizeIfNeeded(engine), std::optional<int>(7));
  EXPECT_EQ(runner->executions, 1);
  ASSERT_GE(runner->arguments.size(), 2u);
  EXPECT_EQ(runner->arguments.back(), "(fr_FR)");
  EXPECT_EQ(runner->command, std::string(VELTO_BINARY_DIR) + "/Setup.app/Contents/MacOS/Setup");
  // Both overrides are static and would outlast this test, so they are put back before it ends.
  UIDriverFullGUI::SetRelaunchRunnerForTesting(nullptr);
  platform::MainBundle::SetPathForTesting("");
}

TEST(UIDriverFullGUITest, TheLanguageScriptSetsTheLocaleOnlyWithANonEmptyText) {
  struct Case {
    char const* name;
    std::string library;
    std::string locale;
  } const cases[] = {
      {"a language", "function _zuvascriptGetSingleLanguage() { return 'de_DE'; }", "de_DE"},
      {"a number is made text", "function _zuvascriptGetSingleLanguage() { return 7; }", "7"},
      {"an empty text", "function _zuvascriptGetSingleLanguage() { return ''; }", ""},
      {"a script error", "function _zuvascriptGetSingleLanguage() { throw 1; }", ""},
      {"no library", "", ""},
  };
  ZSInitManager init;
  for (auto const& c : cases) {
    testsupport::TempDir dir;
    std::string scripts = dir.Path() + "/resources/common/scripts";
    // The directory is made for every row, so "no library" differs from the others only by the
    // absent localization.js.
    testsupport::RunShell("mkdir -p " + testsupport::ShellQuote(scripts));
    if (!c.library.empty()) testsupport::WriteFile(scripts + "/localization.js", c.library);
    InstallerEngine engine{FileSystemPath(dir.Path())};
    UIDriverFullGUI::EvaluateLanguageScripts(engine);
    std::string locale;
    engine.GetEngineLocale(locale);
    EXPECT_EQ(locale, c.locale) << c.name;
  }
}

// The sample medium's session, with the database seeded as a case says.
struct QuitCase {
  char const* name;
  bool recordCollection;
  // Takes effect only together with recordCollection, because the seeding marks the payload inside
  // that branch.
  bool installPayload;
  bool initialized;
  bool undone;
};

// An undo needs three things at once: a recorded collection, no installed payload, and an
// initialised session. The first row meets them all, and each later row breaks exactly one.
TEST(UIDriverFullGUITest, QuitUndoesOnlyASessionThatInstalledNothing) {
  QuitCase const cases[] = {
      {"recorded, nothing installed", true, false, true, true},
      {"a payload installed", true, true, true, false},
      {"collection not recorded", false, false, true, false},
      {"session never initialised by the page", true, false, false, false},
  };
  for (auto const& c : cases) {
    // Made anew for each row, since the rows share one medium and a collection recorded by an
    // earlier row would spoil "collection not recorded". Declared before the engine, it is also
    // destroyed after it.
    testsupport::TestSystemRoot root;
    InstallerEngine engine{FileSystemPath(std::string(VELTO_FIXTURES_DIR) + "/medium")};
    std::shared_ptr<PayloadSessionManager> session = engine.GetPayloadSessionManager();
    ASSERT_TRUE(session) << c.name;
    std::string key = session->GetSessionKey();
    {
      VUSKSessionPtr database;
      ASSERT_TRUE(database.Open());
      if (c.recordCollection) {
        ASSERT_EQ(vuskAddCollection(database.session, key.c_str(), "{SampleStudio}"), 0);
        ASSERT_EQ(vuskAddPayload(database.session, key.c_str(), "{SampleStudio}", "F", "N", "1",
                                 "S", nullptr, nullptr),
                  0);
        // A payload that was merely added does not count as installed; the first row relies on
        // this to expect an undo.
        if (c.installPayload) {
          ASSERT_EQ(vuskSetInstallState(database.session, key.c_str(), "{SampleStudio}",
                                        kVuskInstallStateInstalled),
                    0);
        }
      }
      database.Close();
    }
    engine.SetSessionInitialized(c.initialized);

    std::vector<std::map<std::string, std::string>> runs;
    std::vector<std::string> identifiers;
    // Stands in for the real removal and records its arguments. The lambda holds references to
    // this iteration's locals, so it must be unset before they go out of scope.
    WizardQuitCleanup::SetSessionUndoer([&](QIMController& controller, LogAppender*,
                                            std::string const& identifier,
                                            std::map<std::string, std::string> const& properties) {
      EXPECT_TRUE(controller.HandleControlMessages());
      identifiers.push_back(identifier);
      runs.push_back(properties);
      return 0;
    });
    EXPECT_EQ(WizardQuitCleanup::UndoUnusedSession(&engine, nullptr), c.undone) << c.name;
    // Asserted rather than expected, because the checks below index the first element.
    ASSERT_EQ(runs.size(), c.undone ? 1u : 0u) << c.name;
    if (c.undone) {
      EXPECT_EQ(runs[0], (std::map<std::string, std::string>{{"sessionID", key}})) << c.name;
      EXPECT_EQ(identifiers[0], "") << c.name;
    }
    WizardQuitCleanup::SetSessionUndoer(nullptr);
    // Lets go of this row's session, so that the next engine does not start from it.
    PayloadSessionManager::Release();
  }
  // A null engine is accepted and reported as nothing undone.
  EXPECT_FALSE(WizardQuitCleanup::UndoUnusedSession(nullptr, nullptr));
}

}  // namespace
