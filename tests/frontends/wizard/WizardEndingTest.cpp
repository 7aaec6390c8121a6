// The wizard ending while the driver's install runs, on a copy of the sample
// medium whose start page starts the install and whose driver takes about a
// second to install (tests/fixtures/ending): through the page's
// UIExitDialog and a termination signal in the built program, and through
// the window's close question in this process. Every way must cancel the
// install (it rolls back), wait for it, run the quit clean-up only after it
// and exit with a code that says the install did not complete.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DialogAnswer.h"
#include "InstallerComposition.h"
#include "WizardMedium.h"
#include "actions/QIMController.h"
#include "actions/QIMPayloadRunners.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallerEngine.h"
#include "engine/InstallerEngineTestHooks.h"
#include "engine/PayloadRunners.h"
#include "engine/ThreadPayloadOperationState.h"
#include "foundation/FileSystemPath.h"
#include "frontends/WizardController.h"
#include "frontends/WizardQuitCleanup.h"
#include "frontends/WizardToolkit.h"
#include "payload/PayloadSessionManager.h"
#include "platform/MainBundle.h"
#include "support/ChildProcess.h"
#include "support/PayloadImages.h"
#include "support/SessionLogs.h"
#include "support/TestSystemRoot.h"

namespace {

using testsupport::SessionLogs;

std::string const kInstallDir = "/Applications/Sample Studio Ending Test";

// The sample medium with its images built, the slow driver, the ending page
// and the installer bundle beside it.
class EndingMedium : public wizardtest::MediumCopy {
 public:
  EndingMedium() {
    Replace("ending/SlowStudio.Instructions.js",
            "payloads/SampleStudio/SampleStudio.image/Instructions.js");
    testsupport::BuildPayloadImages(Path());
    AddInstaller();
    Replace("ending/main.html", "resources/main.html");
  }
};

// "rolled back" (nothing of the install), "installed" (every part) or how
// many parts a cut-off install left.
std::string Verdict() {
  std::string const dir = testsupport::CurrentRoot().Resolve(kInstallDir);
  if (!std::filesystem::exists(dir)) return "rolled back";
  int parts = 0;
  for (int part = 1; part <= 20; ++part)
    if (std::filesystem::is_directory(dir + "/Part " + std::to_string(part))) ++parts;
  return parts == 20 ? "installed" : "cut off with " + std::to_string(parts) + " parts";
}

class WizardEndingTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WizardToolkit::Initialize())
        << "these tests need a display (run them through ctest)";
  }
};

// The page quits through UIExitDialog at a spread of times after starting
// the install: before it ends the run is cancelled and rolled back (exit 14);
// after it the install stays whole (exit 0).
TEST_F(WizardEndingTest, UIExitDialogDuringAnInstallRollsItBack) {
  EndingMedium medium;
  struct Case {
    char const* exitAfter;
    bool completes;
  } const cases[] = {{"0", false}, {"300", false}, {"700", false}, {"done", true}};
  for (auto const& c : cases) {
    std::filesystem::remove_all(testsupport::CurrentRoot().Resolve(kInstallDir));
    testsupport::ChildProcess child(medium.Program(),
                                    {std::string("--endingExitAfter=") + c.exitAfter});
    ASSERT_TRUE(child.Wait(std::chrono::seconds(90))) << c.exitAfter << ": the wizard did not quit";
    std::string const verdict = Verdict();
    std::cout << "[ending] wizard UIExitDialog after " << c.exitAfter << ": exit " << child.Code()
              << ", " << verdict << std::endl;
    if (c.completes) {
      EXPECT_EQ(verdict, "installed") << child.Out() << SessionLogs();
      EXPECT_EQ(child.Code(), 0) << child.Out();
    } else {
      EXPECT_EQ(verdict, "rolled back") << child.Out() << SessionLogs();
      EXPECT_EQ(child.Code(), InstallerEngine::kExitOperationNotCompleted) << child.Out();
      // Past the first moments there was something to roll back.
      if (std::string(c.exitAfter) != "0") {
        EXPECT_NE(SessionLogs().find("Deleting created directory"), std::string::npos)
            << c.exitAfter;
      }
    }
  }
}

// A termination signal to the wizard while the install runs: the loop ends
// as a Quit would, the install rolls back, the exit code is 128 + the signal.
TEST_F(WizardEndingTest, ASignalToTheWizardRollsTheInstallBack) {
  EndingMedium medium;
  for (int signal : {SIGTERM, SIGINT}) {
    std::filesystem::remove_all(testsupport::CurrentRoot().Resolve(kInstallDir));
    testsupport::ChildProcess child(medium.Program(), {});
    std::string const third = testsupport::CurrentRoot().Resolve(kInstallDir + "/Part 3");
    ASSERT_TRUE(testsupport::WaitFor([&] { return std::filesystem::exists(third); },
                                     std::chrono::seconds(60)))
        << "the install never began";
    child.Signal(signal);
    ASSERT_TRUE(child.Wait(std::chrono::seconds(60))) << signal << ": the wizard did not end";
    std::string const verdict = Verdict();
    std::cout << "[ending] wizard signal " << signal << ": exit " << child.Code() << ", " << verdict
              << std::endl;
    EXPECT_EQ(verdict, "rolled back") << child.Out() << SessionLogs();
    EXPECT_EQ(child.Code(), 128 + signal) << child.Out();
  }
}

// The window's close question answered Quit while the install runs, in this
// process with the real install actions: the quit clean-up (which undoes a
// recorded session that installed nothing) runs only once the install has
// been cancelled and rolled back, and the run exits with 14.
TEST_F(WizardEndingTest, TheCloseQuestionsQuitCancelsTheInstallBeforeTheCleanUp) {
  EndingMedium medium;
  platform::MainBundle::SetPathForTesting(medium.Path() + "/Setup.app");
  PayloadRunners::SetInstance(std::make_shared<QIMPayloadRunners>());
  InstallerEngine engine{FileSystemPath(medium.Path())};
  InstallerComposition::Compose(engine);

  bool undone = false;
  bool runningAtUndo = true;
  std::string leftAtUndo;
  bool runningAfterQuit = true;
  DialogAnswer quit{0};
  InstallerEngineTestHooks::SetBeforeFrontEndHook([&](InstallerEngine& e) {
    std::shared_ptr<PayloadSessionManager> session = e.GetPayloadSessionManager();
    ASSERT_TRUE(session);
    std::string const key = session->GetSessionKey();
    {
      VUSKSessionPtr database;
      ASSERT_TRUE(database.Open());
      ASSERT_EQ(vuskAddCollection(database.session, key.c_str(), "{SampleStudio}"), 0);
      database.Close();
    }
    WizardQuitCleanup::SetSessionUndoer([&](QIMController&, LogAppender*, std::string const&,
                                            std::map<std::string, std::string> const&) {
      undone = true;
      ThreadPayloadOperationState state;
      e.GetInstallThreadStatus(runningAtUndo, state);
      leftAtUndo = Verdict();
      return 0;
    });

    WizardController wizard(&e);
    // Once the install is under way, the user closes the window and quits.
    struct Closer {
      WizardController* wizard;
      DialogAnswer* quit;
      std::string third;
      bool closed = false;
    } closer{&wizard, &quit, testsupport::CurrentRoot().Resolve(kInstallDir + "/Part 3")};
    guint source = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Closer*>(data);
          if (!std::filesystem::exists(c->third)) return G_SOURCE_CONTINUE;
          AnswerNextDialog(*c->quit, 20);
          gtk_window_close(GTK_WINDOW(c->wizard->Window()));
          c->closed = true;
          return G_SOURCE_REMOVE;
        },
        &closer);
    ASSERT_TRUE(wizard.Start());
    wizard.Run();
    if (!closer.closed) g_source_remove(source);
    wizard.WillTerminate();
    ThreadPayloadOperationState state;
    e.GetInstallThreadStatus(runningAfterQuit, state);
  });
  int code = engine.Main({"Setup", "--mode=terminal"});
  InstallerEngineTestHooks::SetBeforeFrontEndHook(nullptr);
  WizardQuitCleanup::SetSessionUndoer(nullptr);
  PayloadRunners::SetInstance(nullptr);
  platform::MainBundle::SetPathForTesting("");

  EXPECT_TRUE(quit.answered) << "the close question was never asked";
  EXPECT_FALSE(runningAfterQuit);
  EXPECT_TRUE(undone) << SessionLogs();
  EXPECT_FALSE(runningAtUndo) << "the clean-up ran under the install";
  EXPECT_EQ(leftAtUndo, "rolled back");
  EXPECT_EQ(Verdict(), "rolled back") << SessionLogs();
  EXPECT_EQ(code, InstallerEngine::kExitOperationNotCompleted);
  std::cout << "[ending] wizard close question, Quit: exit " << code << ", " << Verdict()
            << std::endl;
}

}  // namespace
