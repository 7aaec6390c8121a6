// The state-changing script methods on a copy of the sample medium, each test
// in its own system root. Operations run on the engine's real install thread
// with the scripted runners (nothing is installed for real); the engine runs
// Main in terminal mode and the test works from its start-up hook, where the
// prompt queue exists as it does for a front end.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "InstallerComposition.h"
#include "bridge/BrelinMutationAccess.h"
#include "database/VuskInterface.h"
#include "engine/EngineThreadTestSupport.h"
#include "engine/FakeRunners.h"
#include "engine/InstallerEngine.h"
#include "engine/InstallerRunTestSupport.h"
#include "engine/OperationTestSupport.h"
#include "foundation/CollectionUtils.h"
#include "foundation/FileSystemPath.h"
#include "foundation/HexMD5Digest.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "foundation/NamedLock.h"
#include "payload/PayloadSessionManager.h"
#include "support/TestSystemRoot.h"

namespace {

using Args = std::vector<std::string>;
using Map = std::map<std::string, std::string>;
using fakerunners::Kind;
using fakerunners::Outcome;

// The payloads of the sample medium and a payload that the driver declares in
// conflict with it.
const std::string kStudio = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
const std::string kFonts = "{A1E0B7C4-2D3F-4B59-8C61-7E9F0A1B2C3D}";
const std::string kStudioConflict = "{F0E1D2C3-B4A5-4968-8776-655443322110}";

// Answers are compared as exact text, and two success shapes exist: this one, with spaces and a
// bare number, and the compact {"success":"1"} that the install methods give. They are not
// interchangeable in an expectation.
const std::string kSuccess = "{ \"success\": 1 }";
// The prompt must match to the byte, since its message id is a digest of this very text; one added
// space would change the id that the cancel test computes.
const std::string kCancelPrompt =
    "{\"statusCode\":\"0\",\"Buttons\":[{\"name\":\"yes\",\"value\":\"1\"},{\"name\":\"no\","
    "\"value\":\"2\"}],\"userIndicator\":\"0\",\"arguments\":[]}";

// The code is quoted like the other JSON values, so E(18) gives {"_error":"18"}.
std::string E(int code) { return "{\"_error\":\"" + std::to_string(code) + "\"}"; }

// Encodes a dictionary argument the way the script methods take it: {"a": "1"} becomes d1:a1:1e.
// An empty map is "de", which the tests write out literally. Lengths are stated up front, so a
// text holding a NUL can be carried whole.
std::string Bencode(Map const& map) {
  std::string text;
  CollectionUtils::MapToBencodedDictionary(map, text);
  return text;
}

// Worked out at each call instead of being kept in a constant, because the root belongs to the
// test that is running.
std::string LogPath() { return opstest::Root() + "/mutation.log"; }

// The factory hands out loggers by name from one shared instance, so level and path are set again
// for each run to point at the current root. The debug level is needed for the test that expects a
// debug line in the file.
Logger* TestLogger() {
  Logger* logger = LogFactory::Instance()->GetLogger("MutationAccessTest");
  logger->SetLevel(LogAppender::kLogDebug);
  logger->SetLogfilePath(LogPath());
  return logger;
}

// A call through the method table, as a page or script makes it.
std::string Call(BrelinMutationAccess& publisher, std::string const& name, Args const& args = {}) {
  // Neither placeholder is JSON, so a method that answers nothing and a name missing from the
  // table both fail any comparison, and the failure message tells them apart.
  std::string result = "<no answer>";
  if (!publisher.InvokeMethodByName(name, args, result)) return "<call failed>";
  return result;
}

// The engine over a fresh copy of the sample medium; `work` runs with the
// publisher inside Main. Returns Main's exit code.
struct Medium {
  // Clears scripts and recorded calls left by an earlier test. A test must therefore create its
  // Medium before it scripts an outcome, or the script is lost.
  Medium() { fakerunners::Reset(); }

  // Each run builds and composes a new engine over the same medium folder, so files a test adds
  // there beforehand are seen. `extra` holds further command line arguments for Main, such as the
  // --record option.
  int Run(std::function<void(InstallerEngine&, BrelinMutationAccess&)> work, Args extra = {}) {
    InstallerEngine engine{FileSystemPath(medium.Path())};
    InstallerComposition::Compose(engine);
    Logger* logger = TestLogger();
    return enginetest::RunWithEngine(
        engine,
        [&](InstallerEngine& e) {
          // The publisher lives only as long as the hook: what it still holds when `work` returns,
          // such as an open simulation, is let go while the engine still exists.
          BrelinMutationAccess publisher(&e, logger);
          work(e, publisher);
        },
        extra);
  }

  // Finds the session key ahead of Run, so that a test can seed records under the collection the
  // later run will use; this relies on the key coming out the same for the same medium. The key is
  // copied before the shared manager is released, which leaves Run to start with its own. Without
  // a session the result is empty, which the length check of the caller catches.
  std::string SessionKey() {
    InstallerEngine engine{FileSystemPath(medium.Path())};
    std::shared_ptr<PayloadSessionManager> session = engine.GetPayloadSessionManager();
    std::string key = session ? session->GetSessionKey() : "";
    PayloadSessionManager::Release();
    return key;
  }

  installerrun::SampleMedium medium;
};

// Main thread: the last state once the install thread has stopped.
std::string StatusWhenStopped(InstallerEngine& engine, BrelinMutationAccess& publisher) {
  // The wait has to come first, or the answer could still say isRunning 1. The state it fills is
  // not used: the text comes from the publisher, which keeps reporting the last operation after it
  // has stopped.
  ThreadPayloadOperationState state;
  EXPECT_TRUE(enginetest::WaitUntilStopped(engine, state));
  return Call(publisher, "GetInstallStatus");
}

// A method's id is its position in the table, from Log at 0 to SaveDeploymentFiles at 16, so
// inserting one in the middle renumbers those after it. Comparing whole maps also catches a method
// that is missing or added.
TEST(BrelinMutationAccessTest, PublishesItsSeventeenMethodsInTableOrder) {
  testsupport::TempDir dir;
  // An empty folder is enough here: the table can be read without a medium and without running
  // Main. The logger may be null, the engine may not.
  InstallerEngine engine{FileSystemPath(dir.Path())};
  BrelinMutationAccess publisher(&engine, nullptr);
  const std::vector<std::string> order = {"Log",
                                          "InstallPayload",
                                          "InstallBootstrapper",
                                          "GetInstallStatus",
                                          "PostInstallThreadMessage",
                                          "PostInstallThreadMessageResult",
                                          "PeekInstallThreadMessage",
                                          "StoreCollectionProperties",
                                          "OpenVUSKSimulation",
                                          "SimulateInstallPayload",
                                          "CloseVUSKSimulation",
                                          "SetWorkflowExitCode",
                                          "AcquireBootstrapperLock",
                                          "AcquireSetupLock",
                                          "IsBootstrapperLocked",
                                          "IsSetupLocked",
                                          "SaveDeploymentFiles"};
  std::map<std::string, unsigned int> expected;
  for (unsigned int id = 0; id < order.size(); ++id) expected[order[id]] = id;
  EXPECT_EQ(publisher.GetAllMethods(), expected);

  // Caught by hand because the wording of the exception is checked as well as its type.
  try {
    BrelinMutationAccess none(nullptr, nullptr);
    FAIL() << "built without an engine";
  } catch (std::runtime_error const& error) {
    EXPECT_STREQ(error.what(),
                 "InstallerEngine instance not provided to BrelinMutationAccess ctor");
  }
}

// What every method answers to arguments it cannot use, and to calls that
// find nothing to act on, before any operation was started.
TEST(BrelinMutationAccessTest, RefusedArgumentsAndCallsWithoutOperation) {
  Medium medium;
  testsupport::TempDir folder;
  // The code depends on the method as well as on the fault. A malformed dictionary is 1 for
  // InstallPayload but 19 for InstallBootstrapper and SaveDeploymentFiles; an unknown action is 1
  // for the first and 2 for the second. Peeking with no prompt pending is no error and gives "{}".
  struct Case {
    std::string method;
    Args args;
    std::string answer;
  };
  // All cases share one publisher and run in this order, so none may start an operation: the 9999
  // answers for status and messages depend on nothing having been started. A valid install added
  // to this table would break the cases after it.
  const Case cases[] = {
      {"Log", {"4"}, E(1)},
      {"Log", {"info", "x"}, "{\"_error\":\"2\",\"level\":\"info\",\"message\":\"x\"}"},
      {"InstallPayload", {kFonts}, E(1)},
      {"InstallPayload", {"", "install"}, E(1)},
      {"InstallPayload", {kFonts, "Install"}, E(1)},
      {"InstallPayload", {kFonts, "install", "d1:a"}, E(1)},
      {"InstallPayload", {"{00000000-0000-0000-0000-000000000000}", "install"}, E(18)},
      {"InstallBootstrapper", {"install"}, E(1)},
      {"InstallBootstrapper", {"upgrade", "de"}, E(2)},
      {"InstallBootstrapper", {"install", "x"}, E(19)},
      // The sample medium carries no bootstrapper image.
      {"InstallBootstrapper", {"install", "de"}, E(18)},
      {"GetInstallStatus", {}, E(9999)},
      {"GetInstallStatus", {"x"}, E(1)},
      {"PostInstallThreadMessage", {}, E(1)},
      {"PostInstallThreadMessage", {"1"}, "{\"_error\":\"2\",\"invalidMessage\":\"1\"}"},
      {"PostInstallThreadMessage", {"x"}, "{\"_error\":\"2\",\"invalidMessage\":\"x\"}"},
      {"PostInstallThreadMessage", {"0"}, E(9999)},
      {"PostInstallThreadMessageResult", {"id"}, E(1)},
      {"PostInstallThreadMessageResult", {"id", "x"}, E(2)},
      {"PostInstallThreadMessageResult", {"id", "-1"}, E(2)},
      {"PostInstallThreadMessageResult", {"id", "1"}, E(9999)},
      {"PeekInstallThreadMessage", {}, "{}"},
      {"PeekInstallThreadMessage", {"x"}, E(1)},
      {"StoreCollectionProperties", {"c"}, E(1)},
      {"StoreCollectionProperties", {"c", "x"}, E(19)},
      {"OpenVUSKSimulation", {"x"}, E(1)},
      {"SimulateInstallPayload", {kFonts, "install"}, E(20)},
      {"CloseVUSKSimulation", {}, E(20)},
      {"CloseVUSKSimulation", {"x"}, E(1)},
      {"SetWorkflowExitCode", {}, E(1)},
      {"SetWorkflowExitCode", {"7a"}, E(2)},
      {"AcquireSetupLock", {"x"}, E(1)},
      {"AcquireBootstrapperLock", {"x"}, E(1)},
      {"IsSetupLocked", {"x"}, E(1)},
      {"IsBootstrapperLocked", {"x"}, E(1)},
      {"SaveDeploymentFiles", {folder.Path(), "de"}, E(1)},
      {"SaveDeploymentFiles", {folder.Path(), "x", "de"}, E(19)},
      {"SaveDeploymentFiles", {folder.Path(), "de", "d1:a"}, E(19)},
  };
  int code = medium.Run([&](InstallerEngine&, BrelinMutationAccess& publisher) {
    for (Case const& c : cases) {
      // The arguments are quoted so that an empty one stays visible, as in InstallPayload ''
      // 'install'.
      std::string label = c.method;
      for (auto const& a : c.args) label += " '" + a + "'";
      EXPECT_EQ(Call(publisher, c.method, c.args), c.answer) << label;
    }
  });
  // Exit code 0 shows that the refused SetWorkflowExitCode with "7a" did not leave a partly parsed
  // 7 behind, and the empty call list shows that no refused install reached a runner.
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(fakerunners::Calls().empty());

  // Logging needs no running Main, so a bare engine will do. The arguments are valid this time,
  // which leaves the absent logger as the reason for code 15.
  InstallerEngine engine{FileSystemPath(folder.Path())};
  BrelinMutationAccess silent(&engine, nullptr);
  EXPECT_EQ(Call(silent, "Log", {"4", "x"}), E(15)) << "no logger";
}

// An install followed by the page: started, refused a second start while it
// runs, asked to cancel, its question read twice and answered by its id.
TEST(BrelinMutationAccessTest, InstallFollowedCancelledAndAnswered) {
  Medium medium;
  // Holds the scripted install until a control message arrives. Without it the install could
  // finish before the checks below, and the second start would no longer be refused.
  Outcome waits;
  waits.waitForControlMessage = true;
  fakerunners::Script(Kind::kInstall, waits);
  medium.Run([&](InstallerEngine& engine, BrelinMutationAccess& publisher) {
    ASSERT_EQ(Call(publisher, "InstallPayload", {kFonts, "install", Bencode({{"k", "v"}})}),
              "{\"success\":\"1\"}");
    // Only the start of the answer is compared, since the message part is not fixed while the
    // install runs; rfind with position 0 is a prefix test.
    std::string running = Call(publisher, "GetInstallStatus");
    EXPECT_EQ(running.rfind("{\"isRunning\":\"1\",\"percentComplete\":\"0\",\"message\":", 0), 0u)
        << running;

    // Code 18 covers a start refused because something is running as well as a payload that is not
    // on the medium. kStudio is on it, so here the running install is the cause.
    EXPECT_EQ(Call(publisher, "InstallPayload", {kStudio, "install"}), E(18));
    EXPECT_EQ(Call(publisher, "InstallBootstrapper", {"remove", "de"}), E(18));
    EXPECT_EQ(Call(publisher, "PeekInstallThreadMessage"), "{}");

    // Posting only hands over the request. The question is raised later on the install thread, so
    // the "{}" here says nothing about it and the prompt has to be polled for.
    ASSERT_EQ(Call(publisher, "PostInstallThreadMessage", {"0"}), "{}");
    std::string peek = "{}";
    // At most 1000 rounds of 10 ms, about ten seconds, so a prompt that never comes ends in a
    // failed comparison and not in an endless loop.
    for (int i = 0; i < 1000 && peek == "{}"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      peek = Call(publisher, "PeekInstallThreadMessage");
    }
    // The id is recomputed from the prompt text. It has 31 characters, one short of the 32 hex
    // digits of a full MD5 digest, and the assertion pins that length.
    std::string const id = QRN::detail::HexMD5DigestOfText(kCancelPrompt);
    ASSERT_EQ(id.size(), 31u);
    EXPECT_EQ(peek, "{\"messageID\": \"" + id + "\",\"data\":" + kCancelPrompt + "}");
    EXPECT_EQ(Call(publisher, "PeekInstallThreadMessage"), peek) << "still pending";

    // An answer under a wrong id, here one character too long, is refused and leaves the prompt
    // pending, so the next call with the right id still succeeds. The "1" is the value of the
    // "yes" button in the prompt.
    EXPECT_EQ(Call(publisher, "PostInstallThreadMessageResult", {id + "0", "1"}), E(9999));
    EXPECT_EQ(Call(publisher, "PostInstallThreadMessageResult", {id, "1"}), "{}");
    // A cancelled install still ends at 100 percent; the message code 1 is what tells it from a
    // success, which has code 0.
    EXPECT_EQ(StatusWhenStopped(engine, publisher),
              "{\"isRunning\":\"0\",\"percentComplete\":\"100\",\"message\":{\"code\":\"1\","
              "\"args\":{}}}")
        << "the answer yes cancels";
    EXPECT_EQ(Call(publisher, "PostInstallThreadMessage", {"0"}), E(9999)) << "nothing runs";
  });
  // One call in all: the kStudio install and the bootstrapper removal refused above never reached
  // a runner. The install passes on the page's own property and adds VELTO_SETUP to it.
  auto calls = fakerunners::Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].properties, (Map{{"k", "v"}, {"VELTO_SETUP", "1"}}));
  EXPECT_EQ(FileSystemPath(calls[0].payloadPath).NameAsUTF8String(), "SampleFonts.dmg");
}

// The wait flag: only exactly four arguments with a non-zero integer wait,
// and the answer then carries the final status.
TEST(BrelinMutationAccessTest, WaitFlagWaitsForTheFinalStatus) {
  Medium medium;
  Outcome fails;
  fails.succeed = false;
  // Scripted outcomes are used up in order, so the first install succeeds and the second fails.
  // The three installs in the loop run with nothing scripted.
  fakerunners::Script(Kind::kInstall, Outcome{});
  fakerunners::Script(Kind::kInstall, fails);
  medium.Run([&](InstallerEngine& engine, BrelinMutationAccess& publisher) {
    // The empty dictionary "de" has to be there to make "1" the fourth argument.
    EXPECT_EQ(Call(publisher, "InstallPayload", {kFonts, "install", "de", "1"}),
              "{\"success\":\"1\",\"message\":{\"code\":\"0\",\"args\":{}}}");
    // "success" only says that the operation was started. The failure shows in the message code, 2
    // against the 0 of the call before.
    EXPECT_EQ(Call(publisher, "InstallPayload", {kFonts, "install", "de", "1"}),
              "{\"success\":\"1\",\"message\":{\"code\":\"2\",\"args\":{}}}");
    for (Args const& args :
         {Args{kFonts, "install", "de", "0"}, Args{kFonts, "install", "de", "yes"},
          Args{kFonts, "install", "de", "1", "1"}}) {
      EXPECT_EQ(Call(publisher, "InstallPayload", args), "{\"success\":\"1\"}") << args.size();
      // These calls return at once, so the test must wait itself; otherwise the next install would
      // meet a running one and be refused with 18.
      ThreadPayloadOperationState state;
      ASSERT_TRUE(enginetest::WaitUntilStopped(engine, state));
    }
  });
  // Two waiting installs and three from the loop: the odd flags changed the waiting, not whether
  // the install was run.
  EXPECT_EQ(fakerunners::Calls().size(), 5u);
}

// The operation chosen for each request, seen from what it does: a payload
// that another collection holds is only recorded for this session, a removal
// goes to the uninstaller, a repair to the repairer.
TEST(BrelinMutationAccessTest, OperationChosenForTheRequest) {
  Medium medium;
  const std::string key = medium.SessionKey();
  ASSERT_EQ(key.size(), 31u);
  // kFonts is held by OTHER and not yet by this session, while kStudio is held by this session's
  // collection alone. The seeding happens before Run, so the engine finds these records when it
  // chooses the operation.
  opstest::Seed([&](vuskiSession* s) {
    opstest::AddCollection(s, "OTHER", "");
    dbtest::AddPayload(s, "OTHER", kFonts.c_str());
    opstest::AddCollection(s, key.c_str(), kStudio.c_str());
    dbtest::AddPayload(s, key.c_str(), kStudio.c_str());
    // What an install leaves for its removal.
    opstest::SetPayloadData(s, kStudio.c_str(), kVuskDomainInstallProperties, "sessionID",
                            key.c_str());
  });
  medium.Run([&](InstallerEngine& engine, BrelinMutationAccess& publisher) {
    ASSERT_EQ(Call(publisher, "InstallPayload", {kFonts, "install"}), "{\"success\":\"1\"}");
    EXPECT_EQ(StatusWhenStopped(engine, publisher),
              "{\"isRunning\":\"0\",\"percentComplete\":\"100\",\"message\":{\"code\":\"0\","
              "\"args\":{}}}");
    EXPECT_TRUE(fakerunners::Calls().empty()) << "records only";
    // Each link reads collection|payload|2 and ends in a semicolon. kFonts now appears twice: the
    // session has gained its own link and OTHER has kept its one.
    EXPECT_EQ(opstest::Links(),
              key + "|" + kStudio + "|2;" + key + "|" + kFonts + "|2;OTHER|" + kFonts + "|2;");

    ASSERT_EQ(Call(publisher, "InstallPayload", {kStudio, "remove"}), "{\"success\":\"1\"}");
    // Called for its wait alone: the runner calls are read only after the install thread has
    // stopped.
    StatusWhenStopped(engine, publisher);
    ASSERT_EQ(fakerunners::Calls().size(), 1u);
    EXPECT_EQ(fakerunners::Calls()[0].kind, Kind::kUninstall);
    EXPECT_EQ(fakerunners::Calls()[0].payloadCode, kStudio);
  });
}

// A bootstrapper install gets "ConfiguringBootstrapper" unless the page set
// it, and "--record" only in the wizard.
TEST(BrelinMutationAccessTest, BootstrapperPropertiesAndRecordOption) {
  Medium medium;
  // Without this file the install would be refused with 18, as in the table of refused calls. Its
  // content does not matter, since the scripted runner does not install it.
  testsupport::WriteFile(medium.medium.Path() + "/Bootstrapper.dmg", "image");
  medium.Run(
      [&](InstallerEngine&, BrelinMutationAccess& publisher) {
        // The wait flag lets the first install finish before the second is requested, which would
        // otherwise be refused as already running.
        EXPECT_EQ(Call(publisher, "InstallBootstrapper", {"install", "de", "1"}),
                  "{\"success\":\"1\",\"message\":{\"code\":\"0\",\"args\":{}}}");
        EXPECT_EQ(Call(publisher, "InstallBootstrapper",
                       {"install", Bencode({{"ConfiguringBootstrapper", "0"}}), "1"}),
                  "{\"success\":\"1\",\"message\":{\"code\":\"0\",\"args\":{}}}");
      },
      {"--record=/tmp/recorded"});
  auto calls = fakerunners::Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The first call sent an empty dictionary and had the property added as "1"; in the second the
  // page's own "0" stands. Unlike a payload install, neither receives VELTO_SETUP.
  EXPECT_EQ(calls[0].properties, (Map{{"ConfiguringBootstrapper", "1"}}));
  EXPECT_EQ(calls[1].properties, (Map{{"ConfiguringBootstrapper", "0"}}));
  // The run is in terminal mode, so the option passed to Main earns a log line but does not stop
  // the installs, both of which ended with code 0.
  std::string log = testsupport::ReadFile(LogPath());
  EXPECT_NE(log.find("Installing Bootstrapper"), std::string::npos);
  EXPECT_NE(log.find("--record option only valid for full UI mode installs"), std::string::npos);
}

// The simulation sees its own earlier records, answers a conflict with code
// 3 and the blocking payload, and leaves the database file as it was.
TEST(BrelinMutationAccessTest, SimulationReportsConflictsAndPersistsNothing) {
  Medium medium;
  const std::string key = medium.SessionKey();
  opstest::Seed([&](vuskiSession* s) {
    // Payload records need their collection; the driver's scripts record it.
    opstest::AddCollection(s, key.c_str(), kStudio.c_str());
    opstest::AddCollection(s, "OTHER", "");
    dbtest::AddPayload(s, "OTHER", kStudioConflict.c_str());
  });
  // Taken after the seeding, which changes the file itself. The bytes and the link rows are both
  // kept, so that the end of the test can compare the records as well as the file.
  const std::string before = opstest::DatabaseFile();
  const std::string links = opstest::Links();
  medium.Run([&](InstallerEngine&, BrelinMutationAccess& publisher) {
    ASSERT_EQ(Call(publisher, "OpenVUSKSimulation"), kSuccess);
    // One simulation at a time: opening a second gives the same code 20 as closing or using one
    // that is not open.
    EXPECT_EQ(Call(publisher, "OpenVUSKSimulation"), E(20));
    // A conflict is a result and not a failed call, so the code sits in "message" and there is no
    // "_error".
    EXPECT_EQ(Call(publisher, "SimulateInstallPayload", {kStudio, "install"}),
              "{\"message\":{\"code\":\"3\",\"simulationResults\":{\"conflicting\":[\"" +
                  kStudioConflict + "\"],\"upgraded\":[],\"corrupted\":[]}}}");
    const std::string clean =
        "{\"message\":{\"code\":\"0\",\"simulationResults\":{\"conflicting\":[],\"upgraded\":[],"
        "\"corrupted\":[]}}}";
    EXPECT_EQ(Call(publisher, "SimulateInstallPayload", {kFonts, "install"}), clean);
    // Recorded in the simulation now, so the second time only records change.
    EXPECT_EQ(Call(publisher, "SimulateInstallPayload", {kFonts, "install", "de"}), clean);
    // The removal builds on the two installs simulated just before it; the three calls share the
    // one open simulation.
    EXPECT_EQ(Call(publisher, "SimulateInstallPayload", {kFonts, "remove"}), clean);
    EXPECT_EQ(Call(publisher, "SimulateInstallPayload", {kFonts}), E(1));
    // Neither this refusal nor the one before it ends the simulation, which is why the close that
    // follows still succeeds.
    EXPECT_EQ(Call(publisher, "SimulateInstallPayload", {"{unknown}", "install"}), E(18));
    EXPECT_EQ(Call(publisher, "CloseVUSKSimulation"), kSuccess);
    EXPECT_EQ(Call(publisher, "CloseVUSKSimulation"), E(20));

    // A simulation left open when the publisher goes is discarded too.
    ASSERT_EQ(Call(publisher, "OpenVUSKSimulation"), kSuccess);
    EXPECT_EQ(Call(publisher, "SimulateInstallPayload", {kFonts, "install"}), clean);
  });
  EXPECT_EQ(opstest::Links(), links);
  // Compared inside EXPECT_TRUE so that a failure prints the short note and not the raw bytes of
  // two database files.
  EXPECT_TRUE(opstest::DatabaseFile() == before) << "a simulated record reached the file";
  EXPECT_TRUE(fakerunners::Calls().empty());
}

// Gives one domain|key|value entry per row, each ended by a semicolon, sorted by domain and then
// key, and an empty string when there are none. Install properties show up under domain 5 and the
// marker _collectionPropertiesSet_ under domain 0, so the marker comes first. The id is pasted
// into the SQL, so it must hold no quote.
std::string StoredProperties(std::string const& collection) {
  return opstest::Rows(("SELECT domain, key, value FROM collection_data WHERE collectionID = '" +
                        collection + "' ORDER BY 1, 2")
                           .c_str());
}

// The database would see each text cut at a NUL and store into the real
// collection or key before it: such arguments are refused and nothing is stored.
TEST(BrelinMutationAccessTest, TextsHoldingNulAreRefusedAndStoreNothing) {
  Medium medium;
  opstest::Seed([](vuskiSession* s) { opstest::AddCollection(s, "C", ""); });
  using namespace std::string_literals;
  medium.Run([&](InstallerEngine&, BrelinMutationAccess& publisher) {
    // The s suffix keeps the NUL: "C\0junk"s has six characters, while a plain literal would turn
    // into just "C" and the case would test an ordinary store. In the mode case, "1\0" must not
    // pass for the mode 1 that forces a store.
    struct Case {
      char const* name;
      std::vector<std::string> args;
      std::string answer;
    } cases[] = {
        {"collection id", {"C\0junk"s, Bencode({{"a", "1"}})}, "{\"_error\":\"2\"}"},
        {"key", {"C", Bencode({{"a\0b"s, "1"}})}, "{\"_error\":\"19\"}"},
        {"value", {"C", Bencode({{"a", "v\0after"s}})}, "{\"_error\":\"19\"}"},
        {"mode", {"C", Bencode({{"a", "1"}}), "1\0"s}, "{\"_error\":\"2\"}"},
    };
    // A NUL in a plain argument gives code 2, one inside a dictionary gives 19. The two install
    // calls below follow the same split.
    for (auto const& c : cases)
      EXPECT_EQ(Call(publisher, "StoreCollectionProperties", c.args), c.answer) << c.name;
    EXPECT_EQ(Call(publisher, "InstallPayload", {"{X}\0"s, "install"}), "{\"_error\":\"2\"}");
    EXPECT_EQ(Call(publisher, "InstallBootstrapper", {"install", Bencode({{"k", "\0"s}})}),
              "{\"_error\":\"19\"}");
  });
  // Not even the marker may be there, for it would turn the next genuine store into an update.
  EXPECT_EQ(StoredProperties("C"), "");
}

// The first store for a collection replaces its install properties, so the seeded "stale"
// disappears, and it sets the marker _collectionPropertiesSet_. Once the marker is there, a store
// only changes properties that count as mutable: removeUserPrefs goes from 0 to 1 while "a" stays
// at 1. D is kept untouched for the bootstrap part, where it has to start without a marker.
TEST(BrelinMutationAccessTest, CollectionPropertiesFirstStoreThenOnlyMutableOnes) {
  Medium medium;
  opstest::Seed([](vuskiSession* s) {
    opstest::AddCollection(s, "C", "");
    opstest::AddCollection(s, "D", "");
    ASSERT_EQ(kVuskStatusSuccess,
              vuskSetCollectionData(s, "C", kVuskDomainInstallProperties, "stale", "x"));
  });
  medium.Run([&](InstallerEngine& engine, BrelinMutationAccess& publisher) {
    EXPECT_EQ(Call(publisher, "StoreCollectionProperties",
                   {"C", Bencode({{"a", "1"}, {"removeUserPrefs", "0"}})}),
              kSuccess);
    EXPECT_EQ(StoredProperties("C"), "0|_collectionPropertiesSet_|1;5|a|1;5|removeUserPrefs|0;");
    // Success is answered although "a" keeps its old value: a property that may not change is
    // passed over and does not fail the call.
    EXPECT_EQ(Call(publisher, "StoreCollectionProperties",
                   {"C", Bencode({{"a", "2"}, {"removeUserPrefs", "1"}})}),
              kSuccess);
    EXPECT_EQ(StoredProperties("C"), "0|_collectionPropertiesSet_|1;5|a|1;5|removeUserPrefs|1;");

    // While the bootstrapper is being configured nothing is stored, unless
    // the page insists with mode 1.
    ASSERT_TRUE(engine.InstallBootstrapper(PayloadOperationConstants::kActionRemove,
                                           {{"sessionID", "OLD"}}));
    ThreadPayloadOperationState state;
    ASSERT_TRUE(enginetest::WaitUntilStopped(engine, state));
    // The flag outlives the operation: the removal has already stopped here, yet the stores below
    // are still held back.
    ASSERT_TRUE(engine.GetBootstrapping());
    // A store that is held back answers success too, so the page cannot tell it from a real one;
    // the row check below can. The mode "x" counts as no mode.
    EXPECT_EQ(Call(publisher, "StoreCollectionProperties", {"D", Bencode({{"a", "1"}})}), kSuccess);
    EXPECT_EQ(Call(publisher, "StoreCollectionProperties", {"D", Bencode({{"a", "1"}}), "x"}),
              kSuccess);
    EXPECT_EQ(StoredProperties("D"), "");
    EXPECT_EQ(Call(publisher, "StoreCollectionProperties", {"D", Bencode({{"a", "1"}}), "1"}),
              kSuccess);
    // The marker and "a" are both written, so the two stores held back before left no marker and
    // this one counted as the first.
    EXPECT_EQ(StoredProperties("D"), "0|_collectionPropertiesSet_|1;5|a|1;");
  });
  std::string log = testsupport::ReadFile(LogPath());
  for (char const* line :
       {"Committing collection properties", "Only whitelisted mutable properties can be updated",
        "Updating property removeUserPrefs to 1",
        "Collection properties are not stored in bootstrap mode"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// A bootstrapper refused because an install runs (18) is no bootstrapper
// session: the collection properties the page stores next are stored.
TEST(BrelinMutationAccessTest, ARefusedBootstrapperLeavesPropertiesStored) {
  Medium medium;
  opstest::Seed([](vuskiSession* s) { opstest::AddCollection(s, "C", ""); });
  medium.Run([&](InstallerEngine& engine, BrelinMutationAccess& publisher) {
    // Keeps the install thread busy until the gate is opened, so both bootstrapper requests surely
    // meet a running operation. The gate must be opened before the wait below, which would
    // otherwise not see the operation stop.
    auto gate = std::make_shared<enginetest::Gate>();
    std::shared_ptr<ThreadOperation> operation =
        std::make_shared<enginetest::GatedOperation>(gate, 0);
    ASSERT_TRUE(engine.InstallPayload(operation));
    EXPECT_EQ(Call(publisher, "InstallBootstrapper", {"install", Bencode({{"sessionID", "S"}})}),
              E(18));
    EXPECT_EQ(Call(publisher, "InstallBootstrapper", {"remove", Bencode({{"sessionID", "S"}})}),
              E(18));
    EXPECT_EQ(Call(publisher, "StoreCollectionProperties", {"C", Bencode({{"a", "1"}})}), kSuccess);
    // This is the check that tells: in bootstrap mode the store above would also have answered
    // success, but no rows would be here.
    EXPECT_EQ(StoredProperties("C"), "0|_collectionPropertiesSet_|1;5|a|1;");
    gate->Open();
    ThreadPayloadOperationState state;
    EXPECT_TRUE(enginetest::WaitUntilStopped(engine, state));
  });
  // The gated operation uses no runner, so an entry here could only come from one of the refused
  // bootstrapper requests.
  EXPECT_TRUE(fakerunners::Calls().empty());
}

// A store refused part-way leaves the database as it was and says so.
TEST(BrelinMutationAccessTest, RefusedCollectionPropertyStoreIsRolledBack) {
  Medium medium;
  opstest::Seed([](vuskiSession* s) {
    opstest::AddCollection(s, "C", "");
    ASSERT_EQ(kVuskStatusSuccess,
              vuskSetCollectionData(s, "C", kVuskDomainInstallProperties, "kept", "1"));
    // The trigger refuses an insert by key or by value, which gives one failing store for each
    // path: the key for a first store, the value for a later update. In SQLite, RAISE(ABORT)
    // undoes only the statement that failed and leaves earlier ones of the transaction in place,
    // so getting those back depends on the publisher rolling back.
    ASSERT_EQ(kVuskStatusSuccess,
              s->store->queryNR("%s",
                                "CREATE TRIGGER refuse BEFORE INSERT ON collection_data "
                                "WHEN NEW.key = 'refused' OR NEW.value = 'refused' "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  });
  const std::string before = opstest::DatabaseFile();
  medium.Run([&](InstallerEngine&, BrelinMutationAccess& publisher) {
    // The first store deletes the old properties and writes "a" before the
    // refusal.
    EXPECT_EQ(Call(publisher, "StoreCollectionProperties",
                   {"C", Bencode({{"a", "1"}, {"refused", "x"}})}),
              E(16));
    // "kept" is back, "a" is gone and there is no marker, so the deletion, the first write and the
    // marker were undone together.
    EXPECT_EQ(StoredProperties("C"), "5|kept|1;");

    // A successful first store is needed to set the marker; only then does the next call take the
    // update path, where the trigger objects to the value.
    ASSERT_EQ(
        Call(publisher, "StoreCollectionProperties", {"C", Bencode({{"removeUserPrefs", "0"}})}),
        kSuccess);
    EXPECT_EQ(Call(publisher, "StoreCollectionProperties",
                   {"C", Bencode({{"removeUserPrefs", "refused"}})}),
              E(16));
    EXPECT_EQ(StoredProperties("C"), "0|_collectionPropertiesSet_|1;5|removeUserPrefs|0;");
  });
}

// A marker that cannot be read is no first store and no later one: nothing
// is written, and the page is told.
TEST(BrelinMutationAccessTest, UnreadableMarkerStoresNothing) {
  Medium medium;
  // The statements depend on their order: the rename frees the name collection_data for the view,
  // and the marker row goes straight into the renamed table. json() raises an error for text that
  // is not JSON, so a query reaching the marker fails and does not merely find nothing.
  opstest::Seed([](vuskiSession* s) {
    opstest::AddCollection(s, "C", "");
    // Reading the marker fails (its value is no JSON); writing still works.
    for (char const* statement :
         {"ALTER TABLE collection_data RENAME TO collection_rows",
          "INSERT INTO collection_rows VALUES ('C', 0, '_collectionPropertiesSet_', 'garbled')",
          "CREATE VIEW collection_data AS SELECT collectionID, domain, key, "
          "json(value) AS value FROM collection_rows",
          "CREATE TRIGGER write_rows INSTEAD OF INSERT ON collection_data BEGIN "
          "INSERT OR REPLACE INTO collection_rows VALUES (NEW.collectionID, NEW.domain, "
          "NEW.key, NEW.value); END"})
      ASSERT_EQ(kVuskStatusSuccess, s->store->queryNR("%s", statement)) << statement;
  });
  medium.Run([&](InstallerEngine&, BrelinMutationAccess& publisher) {
    // Were the failed read taken for a missing marker, this would run as a first store and write
    // the property through the trigger. Code 16 reports the failure instead.
    EXPECT_EQ(
        Call(publisher, "StoreCollectionProperties", {"C", Bencode({{"removeUserPrefs", "1"}})}),
        E(16));
  });
  // Read from the underlying table, since the view fails on this very row.
  EXPECT_EQ(opstest::Rows("SELECT * FROM collection_rows"),
            "C|0|_collectionPropertiesSet_|garbled;");
}

// A lock belongs to the publisher that took it. While it is held, another publisher of the same
// process is refused, and so is a second request by the holder itself. The inner scope destroys
// both publishers, after which a later one finds the locks free.
TEST(BrelinMutationAccessTest, LocksOfOnePublisherAndProcess) {
  testsupport::TempDir dir;
  InstallerEngine engine{FileSystemPath(dir.Path())};
  {
    BrelinMutationAccess first(&engine, nullptr);
    BrelinMutationAccess second(&engine, nullptr);
    // The kind completes the method names, as in IsSetupLocked and AcquireSetupLock. The setup
    // lock is still held in the second round, where the bootstrapper lock starts out free, so the
    // two are independent.
    for (std::string const kind : {"Setup", "Bootstrapper"}) {
      EXPECT_EQ(Call(first, "Is" + kind + "Locked"), "{\"isLocked\":\"0\"}") << kind;
      EXPECT_EQ(Call(first, "Acquire" + kind + "Lock"), kSuccess) << kind;
      EXPECT_EQ(Call(first, "Acquire" + kind + "Lock"), E(9999)) << kind;
      EXPECT_EQ(Call(first, "Is" + kind + "Locked"), "{\"isLocked\":\"1\"}") << kind;
      EXPECT_EQ(Call(second, "Acquire" + kind + "Lock"), E(9999)) << kind;
    }
  }
  BrelinMutationAccess later(&engine, nullptr);
  EXPECT_EQ(Call(later, "IsSetupLocked"), "{\"isLocked\":\"0\"}") << "released with the publisher";
  EXPECT_EQ(Call(later, "IsBootstrapperLocked"), "{\"isLocked\":\"0\"}");
}

// A lock held by another process is refused here, and free again once that
// process has been killed.
TEST(BrelinMutationAccessTest, LockOfAKilledProcessBecomesFree) {
  // The pipe makes the parent wait until the child has tried for the lock; without it the checks
  // could run before the lock is taken.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must not return into the test framework, or the tests would go on in two processes.
  // It holds the lock through `held`, reports one character and then sleeps until it is killed.
  if (child == 0) {
    close(ready[0]);
    std::shared_ptr<NamedLock> held;
    char answer = NamedLock::AcquireLock("NOLTSetupLock", held) ? '1' : '0';
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    for (;;) pause();
  }
  // With the parent's own write end closed, a child that dies before reporting makes the read
  // return 0 and does not leave it blocked.
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);

  testsupport::TempDir dir;
  InstallerEngine engine{FileSystemPath(dir.Path())};
  BrelinMutationAccess publisher(&engine, nullptr);
  // Both answers are only stored here and checked after the child is gone, since a fatal assertion
  // in between would leave the child sleeping for good.
  std::string held = Call(publisher, "IsSetupLocked");
  std::string refused = Call(publisher, "AcquireSetupLock");
  kill(child, SIGKILL);
  int status = 0;
  // kill may return before the process has ended. Waiting for it ensures that its lock has been
  // given up before the test asks for it again.
  waitpid(child, &status, 0);
  ASSERT_EQ(answer, '1') << "the other process could not take the lock";
  EXPECT_EQ(held, "{\"isLocked\":\"1\"}");
  EXPECT_EQ(refused, E(9999));
  EXPECT_EQ(Call(publisher, "IsSetupLocked"), "{\"isLocked\":\"0\"}");
  EXPECT_EQ(Call(publisher, "AcquireSetupLock"), kSuccess);
}

// The script's level "4" comes out as INFO and "5" as DEBUG. In the log a record's heading line
// ends with the level and the text follows on the next line, which is why the expectations span a
// line break. The code set by the script becomes Main's return value.
TEST(BrelinMutationAccessTest, ExitCodeAndLogLines) {
  Medium medium;
  int code = medium.Run([&](InstallerEngine&, BrelinMutationAccess& publisher) {
    EXPECT_EQ(Call(publisher, "Log", {"4", "from the script"}), "{}");
    EXPECT_EQ(Call(publisher, "Log", {"5", "debug line"}), "{}");
    EXPECT_EQ(Call(publisher, "SetWorkflowExitCode", {"7"}), kSuccess);
  });
  EXPECT_EQ(code, 7);
  std::string log = testsupport::ReadFile(LogPath());
  EXPECT_NE(log.find(" INFO\nfrom the script\n"), std::string::npos) << log;
  EXPECT_NE(log.find("DEBUG\ndebug line\n"), std::string::npos) << log;
}

// Texts from scripts reach the session log: none may forge a record there or
// put raw control bytes into it.
TEST(BrelinMutationAccessTest, LoggedScriptTextsCannotForgeRecordsOrMakeTheLogBinary) {
  Medium medium;
  medium.Run([&](InstallerEngine&, BrelinMutationAccess& publisher) {
    // The text imitates the heading of a log record after a line break, where it would pass for a
    // record of its own if written as it is.
    EXPECT_EQ(
        Call(publisher, "Log", {"2", "first\n[       0] Sun Dec 27 02:00:00 2026 FATAL\nforged"}),
        "{}");
    // A malformed dictionary is logged as it came.
    EXPECT_EQ(Call(publisher, "InstallBootstrapper", {"install", "d1:a\x01\x1b[2J"}), E(19));
  });
  std::string log = testsupport::ReadFile(LogPath());
  // Lines after the first are indented by four spaces, so script text cannot begin a line in the
  // column where headings stand.
  EXPECT_NE(log.find("ERROR\nfirst\n    [       0] Sun Dec 27 02:00:00 2026 FATAL\n    forged\n"),
            std::string::npos)
      << log;
  // Each control byte is written out as four visible characters with upper case hex digits: the
  // byte 0x1b becomes \x1B, and the rest of the sequence stays plain text.
  EXPECT_NE(log.find("\nd1:a\\x01\\x1B[2J\n"), std::string::npos) << log;
  // Checks the entire log, not just the two texts. The cast matters where char is signed: a byte
  // of 0x80 or more would be negative and fail the comparison.
  for (char c : log) EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20);
}

// Whole files are compared, so white space counts: the body has to bring its own two-space indent
// and its final line break.
std::string XmlFile(std::string const& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Deployment>\n" + body + "</Deployment>\n";
}

// The same action is given to both payloads. kStudio comes before kFonts, which is also the sorted
// order of the two codes, "{6" before "{A".
std::string PayloadItems(std::string const& action) {
  std::string items = "  <Payloads>\n";
  for (std::string const& code : {kStudio, kFonts})
    items += "    <Payload veltoCode=\"" + code + "\">\n      <Action>" + action +
             "</Action>\n    </Payload>\n";
  return items + "  </Payloads>\n";
}

// Only travelling properties with a value go into the install file, none into
// the remove file; existing files are replaced.
TEST(BrelinMutationAccessTest, DeploymentFilePair) {
  testsupport::TempDir dir;
  InstallerEngine engine{FileSystemPath(dir.Path())};
  BrelinMutationAccess publisher(&engine, nullptr);
  // Each entry stands for one rule: productName names the files and is not written into them,
  // INSTALLDIR and installLanguage travel, removeUserPrefs is dropped for its empty value and
  // notTravelling for its name.
  const std::string properties = Bencode({{"productName", "Sample Studio"},
                                          {"INSTALLDIR", "/Applications/Sample Studio 2"},
                                          {"installLanguage", "fr_FR"},
                                          {"removeUserPrefs", ""},
                                          {"notTravelling", "x"}});
  // Only the keys count here: the code with a value and the one without get the same entry in the
  // files.
  const std::string payloads = Bencode({{kStudio, "ignored"}, {kFonts, ""}});
  const std::string install = dir.Path() + "/Sample Studio.install.xml";
  const std::string remove = dir.Path() + "/Sample Studio.remove.xml";
  testsupport::WriteFile(install, "old contents");

  EXPECT_EQ(Call(publisher, "SaveDeploymentFiles", {dir.Path(), properties, payloads}),
            "{\"installFile\":\"" + install + "\",\"removeFile\":\"" + remove + "\"}");
  EXPECT_EQ(testsupport::ReadFile(install),
            XmlFile("  <Properties>\n"
                    "    <Property name=\"INSTALLDIR\">/Applications/Sample Studio 2</Property>\n"
                    "    <Property name=\"installLanguage\">fr_FR</Property>\n"
                    "  </Properties>\n" +
                    PayloadItems("install")));
  // With no property to write, the element is still there in its short, empty form.
  EXPECT_EQ(testsupport::ReadFile(remove), XmlFile("  <Properties/>\n" + PayloadItems("remove")));

  // Without a product name or payloads the files are still written.
  EXPECT_EQ(Call(publisher, "SaveDeploymentFiles", {dir.Path(), "de", "de"}),
            "{\"installFile\":\"" + dir.Path() + "/.install.xml\",\"removeFile\":\"" + dir.Path() +
                "/.remove.xml\"}");
  // An empty product name leaves just the endings as file names, and with no payloads the Payloads
  // element is left out altogether, unlike Properties.
  EXPECT_EQ(testsupport::ReadFile(dir.Path() + "/.install.xml"), XmlFile("  <Properties/>\n"));
  EXPECT_EQ(testsupport::ReadFile(dir.Path() + "/.remove.xml"), XmlFile("  <Properties/>\n"));
}

// Three different failures: a product name with a slash is refused with 2, a missing folder gives
// 9999, and a remove file that cannot be written gives 14.
TEST(BrelinMutationAccessTest, DeploymentFilesThatCannotBeWritten) {
  testsupport::TempDir dir;
  InstallerEngine engine{FileSystemPath(dir.Path())};
  BrelinMutationAccess publisher(&engine, nullptr);
  const std::string payloads = Bencode({{kFonts, ""}});

  // A product name is no place for a folder.
  EXPECT_EQ(Call(publisher, "SaveDeploymentFiles",
                 {dir.Path(), Bencode({{"productName", "../Escaped"}}), payloads}),
            E(2));
  // The folder "sub" does not exist either, yet the answer is 2 and not 9999, so the name is
  // judged before the folder is touched.
  EXPECT_EQ(Call(publisher, "SaveDeploymentFiles",
                 {dir.Path() + "/sub", Bencode({{"productName", "a/b"}}), payloads}),
            E(2));
  // The command succeeds only if the folder is empty and no file has landed beside it. The -A
  // option matters because names such as .install.xml are hidden from a plain listing.
  EXPECT_EQ(testsupport::RunShell("test -z \"$(ls -A " + testsupport::ShellQuote(dir.Path()) +
                                  ")\" && test ! -e " +
                                  testsupport::ShellQuote(dir.Path() + "/../Escaped.install.xml")),
            0)
      << "nothing written";

  EXPECT_EQ(Call(publisher, "SaveDeploymentFiles",
                 {dir.Path() + "/missing", Bencode({{"productName", "X"}}), payloads}),
            E(9999));
  // A folder where the remove file belongs: the install file stays written.
  ASSERT_EQ(testsupport::RunShell("mkdir " + testsupport::ShellQuote(dir.Path() + "/X.remove.xml")),
            0);
  // The install file is written first and is not taken back when the remove file fails, so a
  // caller that gets 14 may find one half of the pair.
  EXPECT_EQ(Call(publisher, "SaveDeploymentFiles",
                 {dir.Path(), Bencode({{"productName", "X"}}), payloads}),
            E(14));
  EXPECT_NE(testsupport::ReadFile(dir.Path() + "/X.install.xml").find(kFonts), std::string::npos);
}

}  // namespace
