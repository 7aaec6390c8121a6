// The bootstrapper's install and removal started through the engine, on a copy
// of the sample medium, with the install-action engine's runners scripted.
// Each test runs InstallerEngine::Main in terminal mode and does its work from
// the start-up hook, where the prompt queue exists as it does for the front end.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "InstallerComposition.h"
#include "engine/EngineThreadTestSupport.h"
#include "engine/FakeRunners.h"
#include "engine/InstallerEngine.h"
#include "engine/InstallerEngineTestHooks.h"
#include "engine/InstallerRunTestSupport.h"
#include "engine/OperationTestSupport.h"
#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperationState.h"
#include "foundation/ContainerMessage.h"
#include "foundation/NOLTUIRequest.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadSessionManager.h"
#include "support/TestSystemRoot.h"

namespace {

using fakerunners::Kind;
using PayloadOperationConstants::kActionInstall;
using PayloadOperationConstants::kActionRemove;
using PayloadOperationConstants::kActionRepair;
using StringMap = InstallerEngine::StringMap;

// The name the sample medium's driver gives the bootstrapper's session log.
const char kSampleLogName[] = "Sample Studio 2 2.0.1.log";

using enginetest::RunWithEngine;
using enginetest::WaitUntilStopped;

// GetInstallThreadStatus still returns true for a thread that has ended, as WaitUntilStopped
// relies on, so false means there was no thread at all. The running flag and the state are not
// looked at.
bool NoThreadEverStarted(InstallerEngine& engine) {
  bool running = false;
  ThreadPayloadOperationState state;
  return !engine.GetInstallThreadStatus(running, state);
}

// A copy of the sample medium, with a bootstrapper image beside its payloads
// when asked (the scripted runners never open it).
class BootstrapperMedium {
 public:
  // The medium member is built before this body runs, so ImagePath already names a place inside
  // the copy. Without the image an install is refused, while a removal still goes through.
  explicit BootstrapperMedium(bool withImage = true) {
    if (withImage) testsupport::WriteFile(ImagePath(), "bootstrapper image");
  }
  std::string Path() const { return medium_.Path(); }
  std::string ImagePath() const { return medium_.Path() + "/Bootstrapper.dmg"; }

 private:
  installerrun::SampleMedium medium_;
};

// The text of the log file named `name` somewhere in the system root, empty
// when there is none; rotated logs are read through their compression.
std::string LogNamed(std::string const& name) {
  std::string path;
  for (auto const& entry :
       std::filesystem::recursive_directory_iterator(testsupport::CurrentRoot().Path())) {
    // Matches on the start of the file name, so asking for "X.log" also finds a rotated
    // "X.log.1.gz". If several match, the last one visited wins, and directory order is
    // unspecified, so tests must not leave two candidates behind.
    if (entry.path().filename().string().rfind(name, 0) == 0) path = entry.path().string();
  }
  if (path.empty()) return "";
  testsupport::TempDir scratch;
  // With -f, zcat copies a file that is not compressed unchanged, so one command serves both
  // current and rotated logs.
  testsupport::RunShell("zcat -f " + installerrun::Quote(path) + " >" +
                        installerrun::Quote(scratch.Path() + "/log"));
  return testsupport::ReadFile(scratch.Path() + "/log");
}

using InstallerEngineBootstrapperTest = opstest::OperationTest;

TEST_F(InstallerEngineBootstrapperTest, InstallRunsTheMediumsImageWithTheGivenProperties) {
  struct Case {
    const char* name;
    bool succeed;
    int status;
    const char* runnerLine;
  } const cases[] = {
      {"engine succeeds", true, 0, "InstallPayload succeeded."},
      {"engine fails", false, 2, "InstallPayload failed."},
  };
  for (Case const& c : cases) {
    // The script and the calls outlast a case, so without this the count of one call below would
    // include the previous case's run.
    fakerunners::Reset();
    fakerunners::Outcome outcome;
    outcome.succeed = c.succeed;
    fakerunners::Script(Kind::kInstall, outcome);
    BootstrapperMedium medium;
    InstallerEngine engine{FileSystemPath(medium.Path())};
    InstallerComposition::Compose(engine);
    // Declared outside the hook because they are compared with the recorded call and the log after
    // Main has returned.
    StringMap params;
    std::string key;
    RunWithEngine(engine, [&](InstallerEngine& e) {
      // A failed ASSERT in here leaves only the hook, not the test, so the checks after
      // RunWithEngine still run.
      ASSERT_TRUE(e.GetPayloadSessionManager());
      key = e.GetPayloadSessionManager()->GetSessionKey();
      ASSERT_TRUE(e.GetBootstrapperInstallParams(params));
      ASSERT_EQ(params["sessionID"], key);

      // True means only that the install thread was started. The failing case returns true here
      // too, and its result shows up later in the state's status message.
      EXPECT_TRUE(e.InstallBootstrapper(kActionInstall, params)) << c.name;
      EXPECT_TRUE(e.GetBootstrapping()) << c.name;
      ThreadPayloadOperationState state;
      ASSERT_TRUE(WaitUntilStopped(e, state)) << c.name;
      EXPECT_EQ(state.percentComplete, 100u) << c.name;
      // Status 0 stands for success and 2 for a failed run. A cancelled one would give 1, as the
      // cancellation test below checks.
      EXPECT_EQ(state.statusMessage, ContainerMessage(c.status)) << c.name;
      EXPECT_TRUE(e.GetBootstrapping()) << c.name << ": only a new start clears it";
    });

    auto calls = fakerunners::Calls();
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].kind, Kind::kInstall) << c.name;
    EXPECT_EQ(calls[0].payloadPath, medium.ImagePath()) << c.name;
    // Compares the whole map, so a property the engine dropped on the way would fail here as well.
    EXPECT_EQ(calls[0].properties, params) << c.name << ": no property added or changed";
    EXPECT_EQ(calls[0].properties.count("VELTO_SETUP"), 0u) << c.name;
    // The runner writes the install's records; the engine adds none of its own.
    EXPECT_EQ(opstest::Collections(), "") << c.name;

    std::string const log = LogNamed(kSampleLogName);
    EXPECT_NE(log.find("START - Install Bootstrapper Session"), std::string::npos) << c.name;
    EXPECT_NE(log.find("\tConfiguringBootstrapper=1\n"), std::string::npos) << c.name;
    // The leading tab and the closing newline pin the whole line, so a longer value that merely
    // begins with the key does not pass.
    EXPECT_NE(log.find("\tsessionID=" + key + "\n"), std::string::npos) << c.name;
    // The install thread writes to the bootstrapper's log, after the header.
    std::size_t request = log.find("Request to install payload");
    // Checked first because npos is the largest size_t: if the request were missing, the order
    // check on the next line would still hold.
    EXPECT_NE(request, std::string::npos) << c.name << "\n" << log;
    EXPECT_GT(request, log.find("Install Properties:")) << c.name;
    EXPECT_NE(log.find(c.runnerLine), std::string::npos) << c.name << "\n" << log;
    // Both cases write a log of the same name. Left in place, the first case's log could be the
    // one LogNamed returns for the second.
    std::filesystem::remove_all(testsupport::CurrentRoot().Path() + "/Library/Logs");
  }
}

// Covers a removal with a session id of its own: it runs without a bootstrapper image, passes on
// only that id, and leaves the seeded collection alone.
TEST_F(InstallerEngineBootstrapperTest, RemovalNeedsNoImageAndLeavesTheRecordsToTheRunner) {
  BootstrapperMedium medium(/*withImage=*/false);
  InstallerEngine engine{FileSystemPath(medium.Path())};
  InstallerComposition::Compose(engine);
  RunWithEngine(engine, [&](InstallerEngine& e) {
    // Seeded under the same session id that is being removed, so its survival shows that the
    // operation itself deletes no records.
    opstest::Seed([](vuskiSession* s) { opstest::AddCollection(s, "OLDSESSION", "DRIVER"); });
    EXPECT_TRUE(e.InstallBootstrapper(
        kActionRemove, {{"sessionID", "OLDSESSION"}, {"AddRemoveInfoDisplayName", "Old Tools"}}));
    EXPECT_TRUE(e.GetBootstrapping());
    ThreadPayloadOperationState state;
    ASSERT_TRUE(WaitUntilStopped(e, state));
    EXPECT_EQ(state.statusMessage, ContainerMessage(0));
    EXPECT_EQ(state.percentComplete, 100u);
  });

  auto calls = fakerunners::Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Kind::kUninstall);
  // The bootstrapper has no payload code; the sessionID property is what tells the runner which
  // one to remove.
  EXPECT_EQ(calls[0].payloadCode, "");
  // The display name went in with the session id but does not reach the runner. It serves to name
  // the log.
  EXPECT_EQ(calls[0].properties, (StringMap{{"sessionID", "OLDSESSION"}}));
  EXPECT_EQ(opstest::Collections(), "OLDSESSION|DRIVER;")
      << "the runner, not the operation, removes the collection";

  // Named after the display name alone: there is no display version.
  std::string const log = LogNamed("Old Tools.log");
  EXPECT_NE(log.find("START - Install Bootstrapper Session"), std::string::npos) << log;
  EXPECT_NE(log.find("UninstallBootstrapperOperation: "), std::string::npos) << log;
  EXPECT_NE(log.find("Uninstalling bootstrapper..."), std::string::npos) << log;
}

// A display name that would put the session log outside the log folder opens
// no log there; the removal itself still runs.
TEST_F(InstallerEngineBootstrapperTest, ADisplayNameThatLeavesTheLogFolderOpensNoLog) {
  // One name climbs out of the folder, the other points into a subfolder that is not there. Both
  // end in Escape, so a single search by file name covers them.
  const char* const names[] = {"../../Escape", "Nested/Escape"};
  for (const char* name : names) {
    fakerunners::Reset();
    BootstrapperMedium medium(/*withImage=*/false);
    InstallerEngine engine{FileSystemPath(medium.Path())};
    InstallerComposition::Compose(engine);
    RunWithEngine(engine, [&](InstallerEngine& e) {
      EXPECT_TRUE(e.InstallBootstrapper(
          kActionRemove, {{"sessionID", "OLDSESSION"}, {"AddRemoveInfoDisplayName", name}}))
          << name;
      ThreadPayloadOperationState state;
      ASSERT_TRUE(WaitUntilStopped(e, state)) << name;
    });
    // One recorded call shows that the refused log did not stop the removal.
    EXPECT_EQ(fakerunners::Calls().size(), 1u) << name;
    EXPECT_EQ(LogNamed("Escape"), "") << name;
    EXPECT_FALSE(
        std::filesystem::exists(testsupport::CurrentRoot().Path() + "/Library/Logs/Escape.log"))
        << name;
  }
}

// The bootstrapper's install folder is one entry of the shared installers
// folder, whatever name it is given.
TEST(InstallerEngineBootstrapperFolderTest, InstallFolderNamesThatLeaveTheFolderAreRefused) {
  using Methods = InstallerEngine::InstallerEnginePlatformMethods;
  // A marker value: success must replace it, and a refusal must leave it as it was.
  FileSystemPath folder("/untouched");
  ASSERT_TRUE(Methods::GetBootstrapperINSTALLDIR("Sample Tools", folder));
  EXPECT_EQ(folder.AsUTF8String(),
            testsupport::CurrentRoot().Path() +
                "/Library/Application Support/Velto/Installers/Sample Tools");
  // Covers the empty name, the two dot entries, climbing out, a nested path and an absolute one.
  // None of them is a single entry directly below the installers folder.
  for (const char* name : {"", ".", "..", "../Escape", "Nested/Tools", "/Tools"}) {
    // Made anew for each name, so a value written by one refusal cannot be hidden or carried over
    // by the next.
    FileSystemPath untouched("/untouched");
    EXPECT_FALSE(Methods::GetBootstrapperINSTALLDIR(name, untouched)) << name;
    EXPECT_EQ(untouched.AsUTF8String(), "/untouched") << name;
  }
}

// Without a session id of its own, the bootstrapper is the payload session's.
TEST_F(InstallerEngineBootstrapperTest, RemovalFallsBackToThePayloadSessionsKey) {
  // A missing session id and an empty one must behave alike: both take the payload session's key.
  struct Case {
    const char* name;
    StringMap properties;
  } const cases[] = {
      {"no session id", {{"unrelated", "x"}}},
      {"empty session id", {{"sessionID", ""}}},
  };
  for (Case const& c : cases) {
    fakerunners::Reset();
    BootstrapperMedium medium(/*withImage=*/false);
    InstallerEngine engine{FileSystemPath(medium.Path())};
    InstallerComposition::Compose(engine);
    std::string key;
    // The key is read from the running engine rather than written into the test, so the expected
    // value is whatever this session was given.
    RunWithEngine(engine, [&](InstallerEngine& e) {
      ASSERT_TRUE(e.GetPayloadSessionManager()) << c.name;
      key = e.GetPayloadSessionManager()->GetSessionKey();
      EXPECT_TRUE(e.InstallBootstrapper(kActionRemove, c.properties)) << c.name;
      ThreadPayloadOperationState state;
      ASSERT_TRUE(WaitUntilStopped(e, state)) << c.name;
    });
    auto calls = fakerunners::Calls();
    ASSERT_EQ(calls.size(), 1u) << c.name;
    // If the key were empty, the comparison below could pass with an empty session id, proving
    // nothing about the fallback.
    EXPECT_FALSE(key.empty()) << c.name;
    // The first case's unrelated property must be gone: a removal passes on the session id alone,
    // whereas an install passes on its properties unchanged.
    EXPECT_EQ(calls[0].properties, (StringMap{{"sessionID", key}})) << c.name;
  }
}

TEST_F(InstallerEngineBootstrapperTest, RefusalsStartNothing) {
  // Each row has one reason to be refused and is otherwise complete. The repair and unknown-action
  // rows have both an image and a session id, so only the action can be at fault.
  struct Case {
    const char* name;
    bool image;
    bool emptyMedium;
    PayloadOperationConstants::InstallAction action;
    StringMap properties;
  } const cases[] = {
      {"repair", true, false, kActionRepair, {{"sessionID", "S"}}},
      {"unknown action",
       true,
       false,
       static_cast<PayloadOperationConstants::InstallAction>(7),
       {{"sessionID", "S"}}},
      {"install without an image", false, false, kActionInstall, {{"sessionID", "S"}}},
      {"no session id and no session", true, true, kActionRemove, {}},
  };
  for (Case const& c : cases) {
    fakerunners::Reset();
    BootstrapperMedium medium(c.image);
    testsupport::TempDir empty;
    // The payloads folder exists but is empty, so there is no payload session whose key could
    // stand in for the missing session id.
    std::filesystem::create_directory(empty.Path() + "/payloads");
    InstallerEngine engine{FileSystemPath(c.emptyMedium ? empty.Path() : medium.Path())};
    InstallerComposition::Compose(engine);
    RunWithEngine(engine, [&](InstallerEngine& e) {
      EXPECT_FALSE(e.InstallBootstrapper(c.action, c.properties)) << c.name;
      EXPECT_FALSE(e.GetBootstrapping()) << c.name << ": a refused start leaves the flag";
      // Checks more than the return value: a start that failed only after creating a thread would
      // be caught here.
      EXPECT_TRUE(NoThreadEverStarted(e)) << c.name;
    });
    EXPECT_TRUE(fakerunners::Calls().empty()) << c.name;
  }

  // Before Main has made the prompt queue there is nothing to run a thread
  // with.
  BootstrapperMedium medium;
  // Main is not run on this engine. The image and the session id are both present, so the missing
  // prompt queue is what refuses the install and the removal.
  InstallerEngine early{FileSystemPath(medium.Path())};
  InstallerComposition::Compose(early);
  EXPECT_FALSE(early.InstallBootstrapper(kActionInstall, {{"sessionID", "S"}}));
  EXPECT_FALSE(early.InstallBootstrapper(kActionRemove, {{"sessionID", "S"}}));
  EXPECT_TRUE(NoThreadEverStarted(early));
  EXPECT_TRUE(fakerunners::Calls().empty());
}

TEST_F(InstallerEngineBootstrapperTest, RefusedWhileAnotherOperationRunsWithoutTouchingIt) {
  BootstrapperMedium medium;
  InstallerEngine engine{FileSystemPath(medium.Path())};
  InstallerComposition::Compose(engine);
  RunWithEngine(engine, [&](InstallerEngine& e) {
    // The operation shares ownership of the gate, so the gate stays alive for as long as the
    // install thread may use it.
    auto held = std::make_shared<enginetest::Gate>();
    std::shared_ptr<ThreadOperation> operation =
        std::make_shared<enginetest::GatedOperation>(held, 0);
    // The operation blocks on the closed gate, which keeps the install thread running throughout
    // the checks that follow, with no timing involved.
    ASSERT_TRUE(e.InstallPayload(operation));
    // Complete for both actions, and the medium has an image, so the running operation is the only
    // thing left to refuse them. The display name gives the log search at the end something to
    // look for.
    StringMap const properties = {{"sessionID", "S"}, {"AddRemoveInfoDisplayName", "Refused"}};
    EXPECT_FALSE(e.InstallBootstrapper(kActionInstall, properties));
    EXPECT_FALSE(e.InstallBootstrapper(kActionRemove, properties));
    EXPECT_FALSE(e.GetBootstrapping()) << "the running operation is no bootstrapper";
    bool running = false;
    ThreadPayloadOperationState state;
    ASSERT_TRUE(e.GetInstallThreadStatus(running, state));
    EXPECT_TRUE(running) << "the held operation still runs";

    // Has to come before the wait: with the gate closed the operation cannot end, and
    // WaitUntilStopped would give up after its 20 seconds.
    held->Open();
    ASSERT_TRUE(WaitUntilStopped(e, state));
    // The operation itself reports only 40 percent, so the 100 is set outside it once it has
    // returned.
    EXPECT_EQ(state.percentComplete, 100u) << "and ran to its end";
  });
  EXPECT_TRUE(fakerunners::Calls().empty());
  EXPECT_EQ(LogNamed("Refused"), "") << "a refused start opens no bootstrapper log";
}

// A running bootstrapper install keeps the flag against BeginInstallation,
// can be cancelled through the engine's relays, and the flag goes only with
// the next BeginInstallation.
TEST_F(InstallerEngineBootstrapperTest, CancelledInstallAndTheFlagAroundIt) {
  fakerunners::Outcome outcome;
  // Holds the install thread in the runner until a message is posted, so the refusals checked
  // first meet a thread that is still running. Those checks have to fit within the runner's
  // ten-second limit.
  outcome.waitForControlMessage = true;
  fakerunners::Script(Kind::kInstall, outcome);
  BootstrapperMedium medium;
  InstallerEngine engine{FileSystemPath(medium.Path())};
  InstallerComposition::Compose(engine);
  RunWithEngine(engine, [&](InstallerEngine& e) {
    EXPECT_FALSE(e.GetBootstrapping());
    ASSERT_TRUE(e.InstallBootstrapper(kActionInstall, {{"sessionID", "S"}}));
    // Returns false here and again after the thread has ended, so the return value does not tell
    // whether the flag was cleared. GetBootstrapping has to be asked each time.
    EXPECT_FALSE(e.BeginInstallation());
    EXPECT_TRUE(e.GetBootstrapping()) << "BeginInstallation leaves a running thread's flag";
    EXPECT_FALSE(e.InstallBootstrapper(kActionRemove, {{"sessionID", "S"}}));

    // Code 0 is the message the scripted controller answers with its cancellation question;
    // another code would stop the run without asking.
    ASSERT_TRUE(e.PostThreadMessage(NOLTMessage(0)));
    bool pending = false;
    std::string id, json;
    // The question is put from the install thread some time after the post, so the peek is
    // repeated until one is pending. That same peek fills in the id the answer needs.
    ASSERT_TRUE(opstest::WaitUntil(
        [&] { return e.PeekInstallThreadMessage(pending, id, json) && pending; }));
    EXPECT_TRUE(e.PostInstallThreadMessageResult(id, NOLTUIRequest::kResponseYes));
    ThreadPayloadOperationState state;
    ASSERT_TRUE(WaitUntilStopped(e, state));
    // The outcome was scripted to succeed, but the Yes stops the run before its work, and the
    // status becomes 1 instead of 0.
    EXPECT_EQ(state.statusMessage, ContainerMessage(1)) << "cancelled";
    EXPECT_EQ(state.percentComplete, 100u);

    // The thread's end does not clear the flag. The BeginInstallation on the next line does, now
    // that nothing runs.
    EXPECT_TRUE(e.GetBootstrapping());
    EXPECT_FALSE(e.BeginInstallation());
    EXPECT_FALSE(e.GetBootstrapping());
  });
  auto calls = fakerunners::Calls();
  ASSERT_EQ(calls.size(), 1u) << "the refused removal never ran";
  EXPECT_EQ(calls[0].kind, Kind::kInstall);
}

}  // namespace
