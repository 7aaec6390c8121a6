// The engine's install thread, bootstrapper and session, driven in-process:
// each test runs InstallerEngine::Main in terminal mode and does its work from
// the start-up hook, where the prompt queue exists as it does for the front end.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "InstallerComposition.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/EngineThreadTestSupport.h"
#include "engine/InstallerEngine.h"
#include "engine/InstallerEngineTestHooks.h"
#include "engine/InstallerRunTestSupport.h"
#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperationState.h"
#include "foundation/ContainerMessage.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadSessionManager.h"
#include "support/TestSystemRoot.h"

namespace {

using enginetest::Gate;
using enginetest::GatedOperation;
using enginetest::RunWithEngine;
using enginetest::WaitUntilStopped;

// Takes the folder from the caller, who must keep the TempDir alive for as long as an engine uses
// the path. A payloads folder with nothing in it is all these tests need from a medium.
std::string EmptyMediumFolder(testsupport::TempDir const& dir) {
  std::filesystem::create_directory(dir.Path() + "/payloads");
  return dir.Path();
}

// One engine goes through the whole sequence, and each step relies on the state the one before
// left: nothing started, first operation running, first finished, second finished.
TEST(InstallerEngineInstallThreadTest, OneOperationAtATimeAndEmptyOnesRefused) {
  testsupport::TempDir medium;
  InstallerEngine engine(FileSystemPath(EmptyMediumFolder(medium)));
  InstallerComposition::Compose(engine);
  int code = RunWithEngine(engine, [](InstallerEngine& e) {
    std::shared_ptr<ThreadOperation> none;
    EXPECT_FALSE(e.InstallPayload(none)) << "empty operation, no thread yet";

    auto first = std::make_shared<Gate>();
    // The number comes back as the code of the final status message, so 7 here and 8 below tell
    // which operation a state belongs to.
    std::shared_ptr<ThreadOperation> operation = std::make_shared<GatedOperation>(first, 7);
    EXPECT_TRUE(e.InstallPayload(operation));
    EXPECT_FALSE(operation) << "the thread took the operation";

    auto second = std::make_shared<Gate>();
    std::shared_ptr<ThreadOperation> refused = std::make_shared<GatedOperation>(second, 8);
    EXPECT_FALSE(e.InstallPayload(refused)) << "a second start while one runs";
    EXPECT_TRUE(refused) << "a refused operation stays with the caller";
    // A message is accepted because the first gate is still closed and its thread therefore still
    // runs. The same call is refused once that thread has ended.
    EXPECT_TRUE(e.PostThreadMessage(NOLTMessage(5)));

    // The gate opens only after the checks that need a busy thread; opened earlier, the second
    // start could have been accepted.
    first->Open();
    // A failed ASSERT leaves only this lambda, not the test, so Main still winds down and its exit
    // code is still checked below.
    ASSERT_TRUE(first->WaitDone());
    ThreadPayloadOperationState state;
    // The end of the operation and the end of its thread are waited for separately; a new start is
    // accepted only after the latter. The wait also fills in the state checked next.
    ASSERT_TRUE(WaitUntilStopped(e, state));
    EXPECT_EQ(state.percentComplete, 100u);
    EXPECT_EQ(state.statusMessage.Code(), 7);
    EXPECT_EQ(first->promptsSeen, 0u);
    EXPECT_FALSE(e.PostThreadMessage(NOLTMessage(0))) << "no thread runs";

    EXPECT_FALSE(e.InstallPayload(none)) << "empty operation after a finished thread";
    bool running = true;
    // A fresh state object, so the 7 must come from the engine and not from the earlier query. It
    // also shows that the refused empty operation did not wipe the finished one's result.
    ThreadPayloadOperationState kept;
    EXPECT_TRUE(e.GetInstallThreadStatus(running, kept));
    EXPECT_EQ(kept.statusMessage.Code(), 7) << "the finished state stays readable";

    // This is the very object refused above. It can be started now because the refusal did not
    // empty the caller's pointer.
    EXPECT_TRUE(e.InstallPayload(refused)) << "a new start once the first has ended";
    second->Open();
    ASSERT_TRUE(second->WaitDone());
    ASSERT_TRUE(WaitUntilStopped(e, state));
    EXPECT_EQ(state.statusMessage.Code(), 8);
  });
  EXPECT_EQ(code, 0);
}

// An operation that cannot be cancelled holds Main until it has ended: the
// engine is torn down only afterwards, and the run counts as complete.
TEST(InstallerEngineInstallThreadTest, MainWaitsForAnOperationThatRunsOn) {
  testsupport::TempDir medium;
  // The test, the opener thread and the operation share the gate, so it outlives whichever of them
  // lets go first.
  auto gate = std::make_shared<Gate>();
  // Held by pointer so that the test can destroy the engine at a chosen point, before the opener
  // is joined.
  auto engine = std::make_unique<InstallerEngine>(FileSystemPath(EmptyMediumFolder(medium)));
  InstallerComposition::Compose(*engine);
  // The delay keeps the operation blocked while the hook starts it and returns, so Main reaches
  // its shutdown with work still in progress.
  std::thread opener([gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gate->Open();
  });
  int code = RunWithEngine(*engine, [&](InstallerEngine& e) {
    std::shared_ptr<ThreadOperation> operation = std::make_shared<GatedOperation>(gate, 0);
    // The hook returns without waiting for the operation, which leaves the waiting to Main.
    ASSERT_TRUE(e.InstallPayload(operation));
  });
  {
    // The flag is shared with the operation's thread and is therefore read under the gate's mutex.
    // The block releases the lock before the engine is destroyed.
    std::lock_guard<std::mutex> lock(gate->mutex);
    EXPECT_TRUE(gate->done) << "Main returned before the operation ended";
  }
  EXPECT_EQ(code, 0);
  engine.reset();
  // Destroying a std::thread that is still joinable terminates the process. The only ASSERT above
  // sits inside the lambda, so a failure there cannot skip this join.
  opener.join();
}

// Main is not run here, so these calls meet an engine with neither an install thread nor a prompt
// queue.
TEST(InstallerEngineInstallThreadTest, QueriesWithoutThreadOrQueue) {
  testsupport::TempDir medium;
  InstallerEngine engine(FileSystemPath(EmptyMediumFolder(medium)));
  InstallerComposition::Compose(engine);
  // The preset values are markers: a query that returns false must leave both output arguments as
  // they were.
  bool running = true;
  ThreadPayloadOperationState state;
  state.percentComplete = 33;
  EXPECT_FALSE(engine.GetInstallThreadStatus(running, state));
  EXPECT_TRUE(running);
  EXPECT_EQ(state.percentComplete, 33u);
  bool pending = true;
  std::string id = "kept", json = "kept";
  // Success here does not mean that a message was found: the id keeps its preset text. Posting a
  // result also succeeds without a queue, whereas posting a thread message needs a thread.
  EXPECT_TRUE(engine.PeekInstallThreadMessage(pending, id, json));
  EXPECT_EQ(id, "kept");
  EXPECT_TRUE(engine.PostInstallThreadMessageResult("x", 1));
  EXPECT_FALSE(engine.PostThreadMessage(NOLTMessage(0)));

  // Until a locale has been set, the getter leaves the string alone, so a caller has to put its
  // own default there first.
  std::string locale = "unchanged";
  engine.GetEngineLocale(locale);
  EXPECT_EQ(locale, "unchanged");
  engine.SetEngineLocale("fr_FR");
  engine.GetEngineLocale(locale);
  EXPECT_EQ(locale, "fr_FR");
}

TEST(InstallerEngineInstallThreadTest, BootstrappingFlagFollowsTheLastStart) {
  testsupport::TempDir medium;
  InstallerEngine engine(FileSystemPath(EmptyMediumFolder(medium)));
  InstallerComposition::Compose(engine);
  EXPECT_FALSE(engine.GetBootstrapping());
  RunWithEngine(engine, [](InstallerEngine& e) {
    InstallerEngine::StringMap properties = {{NOLTConstants::kPropSessionID, "abc"}};
    // Only a start changes the flag: refused starts of either kind leave it.
    EXPECT_FALSE(e.InstallBootstrapper(PayloadOperationConstants::kActionRepair, properties));
    EXPECT_FALSE(e.GetBootstrapping());
    bool running = false;
    ThreadPayloadOperationState state;
    // False means that no thread was ever created. A thread that had started and already finished
    // would still give true, so this tells a refusal from a very quick run.
    EXPECT_FALSE(e.GetInstallThreadStatus(running, state)) << "repair starts nothing";

    EXPECT_TRUE(e.InstallBootstrapper(PayloadOperationConstants::kActionRemove, properties));
    EXPECT_TRUE(e.GetBootstrapping());
    // The removal has to end first, or the refusals that follow could be due to a busy engine
    // instead of their own cause.
    ASSERT_TRUE(WaitUntilStopped(e, state)) << "the removal ends";
    std::shared_ptr<ThreadOperation> none;
    EXPECT_FALSE(e.InstallPayload(none));
    EXPECT_TRUE(e.GetBootstrapping()) << "a refused InstallPayload leaves the flag";
    // Returns false and still clears the flag the removal had set, unlike the refused
    // InstallPayload just above.
    EXPECT_FALSE(e.BeginInstallation());
    EXPECT_FALSE(e.GetBootstrapping());

    // While an operation runs, BeginInstallation refuses and changes nothing.
    auto gate = std::make_shared<Gate>();
    std::shared_ptr<ThreadOperation> operation = std::make_shared<GatedOperation>(gate, 0);
    ASSERT_TRUE(e.InstallPayload(operation));
    // The flag is false at this point, so a refused bootstrapper that wrongly set it would show up
    // in the next check.
    EXPECT_FALSE(e.InstallBootstrapper(PayloadOperationConstants::kActionRemove, properties));
    EXPECT_FALSE(e.GetBootstrapping()) << "a refused bootstrapper leaves the flag";
    EXPECT_FALSE(e.BeginInstallation());
    EXPECT_FALSE(e.GetBootstrapping());
    // The running operation must end before the last check, because a busy thread would be a
    // reason for refusal by itself.
    gate->Open();
    gate->WaitDone();
    WaitUntilStopped(e, state);

    // Without a session id and with a session that has no key, nothing starts.
    EXPECT_FALSE(e.InstallBootstrapper(PayloadOperationConstants::kActionInstall, {}));
  });
}

TEST(InstallerEngineInstallThreadTest,
     BootstrapperLogIsNamedAfterTheDisplayNameAndStaysInItsFolder) {
  testsupport::TempDir medium;
  InstallerEngine engine(FileSystemPath(EmptyMediumFolder(medium)));
  InstallerComposition::Compose(engine);
  std::string const root = testsupport::CurrentRoot().Path();
  RunWithEngine(engine, [&](InstallerEngine& e) {
    // Name and version together make the log's file name: "Sample Tools" and "3.1" give "Sample
    // Tools 3.1.log".
    e.InstallBootstrapper(PayloadOperationConstants::kActionRemove,
                          {{NOLTConstants::kPropSessionID, "abc"},
                           {"AddRemoveInfoDisplayName", "Sample Tools"},
                           {"AddRemoveInfoDisplayVersion", "3.1"}});
    // The second start must not be refused for the first one still running.
    ThreadPayloadOperationState state;
    ASSERT_TRUE(WaitUntilStopped(e, state));
    // Three steps up from Logs/Velto/Installers lead to the folder that holds Logs, still below
    // the root, so a file put there would be found by the search. No wait is needed, as Main
    // returns only after the operation has ended.
    e.InstallBootstrapper(PayloadOperationConstants::kActionRemove,
                          {{NOLTConstants::kPropSessionID, "../../../escaped"}});
  });
  std::string sampleLog, escaped;
  // The whole root is walked, not just the log folder, so that a file in the wrong place is
  // noticed too.
  for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    // rfind with position 0 tests for a prefix, so a suffix after ".log", such as one added by
    // compression, still matches.
    if (name.rfind("Sample Tools 3.1.log", 0) == 0) sampleLog = entry.path().string();
    if (name.rfind("escaped", 0) == 0) escaped = entry.path().string();
  }
  // Fatal, because the remaining checks read this file.
  ASSERT_FALSE(sampleLog.empty());
  EXPECT_NE(sampleLog.find("/Logs/Velto/Installers/"), std::string::npos) << sampleLog;
  EXPECT_TRUE(escaped.empty()) << escaped;

  testsupport::TempDir scratch;
  // With -f, zcat passes plain files through unchanged, so the log can be read whether or not it
  // has been compressed.
  testsupport::RunShell("zcat -f " + installerrun::Quote(sampleLog) + " >" +
                        installerrun::Quote(scratch.Path() + "/log"));
  std::string const log = testsupport::ReadFile(scratch.Path() + "/log");
  EXPECT_NE(log.find("START - Install Bootstrapper Session"), std::string::npos) << log;
  EXPECT_NE(log.find("Install Properties:"), std::string::npos) << log;
  EXPECT_NE(log.find("\tAddRemoveInfoDisplayName=Sample Tools"), std::string::npos) << log;
  EXPECT_NE(log.find("\tsessionID=abc"), std::string::npos) << log;
}

TEST(InstallerEngineInstallThreadTest, BootstrapperParametersOfTheSampleMedium) {
  installerrun::SampleMedium medium;
  InstallerEngine engine(FileSystemPath(medium.Path()));
  InstallerComposition::Compose(engine);
  // The stale entry shows that the call empties the map even when it fails.
  InstallerEngine::StringMap params = {{"stale", "x"}};
  EXPECT_FALSE(engine.GetBootstrapperInstallParams(params)) << "no session yet";
  EXPECT_TRUE(params.empty());

  RunWithEngine(engine,
                [&](InstallerEngine& e) {
                  auto session = e.GetPayloadSessionManager();
                  ASSERT_TRUE(session);
                  ASSERT_TRUE(e.GetBootstrapperInstallParams(params));
                  std::string const code = session->GetDriverPayloadVeltoCode();
                  EXPECT_EQ(code, "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}");
                  // The session key and the root differ from run to run, so entries built on them
                  // are computed here. The "record" entry comes from the --record=yes option given
                  // to the run.
                  InstallerEngine::StringMap expected = {
                      {"sessionID", session->GetSessionKey()},
                      {"setupVersion", "1.1.4.0"},
                      {"installSourcePath", medium.Path()},
                      {"platform", "OSX"},
                      {"ConfiguringBootstrapper", "1"},
                      {"INSTALLDIR", testsupport::CurrentRoot().Path() +
                                         "/Library/Application Support/Velto/Installers/" +
                                         session->GetSessionKey()},
                      {"record", "yes"},
                      {"AddRemoveInfoDisplayName", "Sample Studio 2"},
                      {"AddRemoveInfoDisplayVersion", "2.0.1"},
                      {"AddRemoveInfoSupportURL", "http://support.example.com/sample-studio"},
                      {"AddRemoveInfoEstimatedSize", "2048"},
                      {"AddRemoveInfoDriverVeltoCode", code},
                      {"suppressUninstaller", "0"},
                      {"driverVeltoCode", code},
                      {"productName", "Sample Studio"},
                  };
                  // For a missing key, operator[] inserts an empty string, which then fails the
                  // comparison. Parameters beyond the expected ones are not reported.
                  for (auto const& [key, value] : expected) EXPECT_EQ(params[key], value) << key;
                },
                {"--record=yes"});
}

// What the session stored for its collection joins the parameters, but what
// the bootstrapper itself needs wins.
TEST(InstallerEngineInstallThreadTest, BootstrapperParametersOverrideTheStoredSessionProperties) {
  installerrun::SampleMedium medium;
  InstallerEngine engine(FileSystemPath(medium.Path()));
  InstallerComposition::Compose(engine);
  RunWithEngine(engine, [&](InstallerEngine& e) {
    auto session = e.GetPayloadSessionManager();
    ASSERT_TRUE(session);
    std::string const key = session->GetSessionKey();
    {
      VUSKSessionPtr database;
      ASSERT_TRUE(database.Open());
      // The collection is named after the session key, the same name under which the properties
      // are stored next.
      ASSERT_EQ(vuskAddCollection(database.session, key.c_str(), ""), kVuskStatusSuccess);
      // Four of these clash with values the bootstrapper sets itself; removeUserPrefs does not, so
      // it shows that stored values are merged at all. The temporary map lives until the loop
      // ends.
      for (auto const& [name, value] :
           InstallerEngine::StringMap{{"sessionID", "someone else"},
                                      {"ConfiguringBootstrapper", "0"},
                                      {"INSTALLDIR", "/Applications/Old Place"},
                                      {"productName", "Old Name"},
                                      {"removeUserPrefs", "0"}}) {
        ASSERT_EQ(vuskSetCollectionData(database.session, key.c_str(), kVuskDomainInstallProperties,
                                        name.c_str(), value.c_str()),
                  kVuskStatusSuccess);
      }
      // Commit comes before the parameters are requested, and the block then closes off the test's
      // own database object.
      ASSERT_TRUE(database.Commit());
    }

    InstallerEngine::StringMap params;
    ASSERT_TRUE(e.GetBootstrapperInstallParams(params));
    EXPECT_EQ(params["sessionID"], key);
    EXPECT_EQ(params["ConfiguringBootstrapper"], "1");
    EXPECT_EQ(params["INSTALLDIR"], testsupport::CurrentRoot().Path() +
                                        "/Library/Application Support/Velto/Installers/" + key);
    EXPECT_EQ(params["productName"], "Sample Studio");
    EXPECT_EQ(params["removeUserPrefs"], "0");
    // Uses count because operator[] would add the key it is asked about.
    EXPECT_EQ(params.count("record"), 0u) << "no record option given";
  });
}

}  // namespace
