/*
 * Runs the payload operations on a real install thread against a database in the test's system
 * root, with fake runners standing in for the engine that does the physical work. A test usually
 * seeds records, builds an operation, scripts the fake's outcome and calls RunToEnd. It then
 * compares four things: the operation's result, the final status record, the runner calls and the
 * rows left in the database. Tests that cancel use Start instead, because they must post a message
 * and answer a question while the thread is running. Seeding comes first, since Seed commits and
 * closes its session before the operation opens its own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/FakeRunners.h"
#include "engine/InstallPayloadOperation.h"
#include "engine/InstallPayloadOperationUtils.h"
#include "engine/LocalFileSourceProvider.h"
#include "engine/ModifyInstalledPayloadOperation.h"
#include "engine/OperationTestSupport.h"
#include "engine/PayloadRunners.h"
#include "engine/UninstallBootstrapperOperation.h"
#include "foundation/FileSystemVolume.h"
#include "foundation/NOLTMessage.h"

namespace {

using namespace opstest;

// An image file at `path` inside the root (the runners never read it).
std::string Image(const std::string& name) {
  std::string path = Root() + "/" + name;
  testsupport::WriteFile(path, "image");
  return path;
}

// Writes a proxy file and an image named after the code, then builds the operation from both. The
// extra text lands next to the standard description inside the PayloadInfo element, which is how a
// test adds upgrades or conflicts.
std::shared_ptr<InstallPayloadOperation<LocalFileSourceProvider>> InstallOperation(
    const std::string& code, StringMap properties = {}, const std::string& extra = "") {
  std::shared_ptr<PayloadAccessor> payload = LoadPayload(code, Description(code) + extra);
  LocalFileSourceProvider source(FileSystemPath(Image(code + ".dmg")));
  return std::make_shared<InstallPayloadOperation<LocalFileSourceProvider>>(
      payload, kSession, FileSystemPath(Root()), source, properties);
}

using InstallPayloadOperationTest = OperationTest;

TEST_F(InstallPayloadOperationTest, RecordTakesTheProxysDescription) {
  auto operation =
      InstallOperation("P1", {},
                       "<Upgrades><VeltoCode>OLD1</VeltoCode><VeltoCode>OLD2</VeltoCode></Upgrades>"
                       "<Conflicts><VeltoCode>RIVAL</VeltoCode></Conflicts>");
  auto const& record = operation->GetRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(kSession, record->collectionID);
  EXPECT_EQ("P1", record->payloadCode);
  EXPECT_FALSE(record->isCollectionRecord);
  EXPECT_EQ("Studio", record->productFamily);
  EXPECT_EQ("Product P1", record->productName);
  EXPECT_EQ("2.0", record->productVersion);
  EXPECT_EQ("20260101.r.1", record->buildIdentifier);
  EXPECT_EQ((std::set<std::string>{"OLD1", "OLD2"}), record->upgradedCodes);
  EXPECT_EQ((std::set<std::string>{"RIVAL"}), record->conflictingCodes);
}

TEST_F(InstallPayloadOperationTest, WithoutRunnersAPhysicalInstallFailsWithAReason) {
  // The runners are held in one static instance for the whole process, so it is emptied for this
  // run only and HandIn follows directly after it.
  PayloadRunners::SetInstance(nullptr);
  ThreadPayloadOperationState state = RunToEnd(InstallOperation("P1"));
  fakerunners::HandIn();
  EXPECT_EQ(2, state.statusMessage.Code());
  // The percentage reaches 100 on failure as well as on success, so it says only that the
  // operation is over. The outcome has to be read from the status message or the result.
  EXPECT_EQ(100u, state.percentComplete);
  EXPECT_TRUE(fakerunners::Calls().empty());
  EXPECT_NE(std::find(state.errors.begin(), state.errors.end(),
                      "No install-action engine was given to this program."),
            state.errors.end());
}

TEST_F(InstallPayloadOperationTest, SetupFlagIsAddedButNeverReplaced) {
  struct Case {
    const char* name;
    StringMap given;
    const char* expected;
  } const cases[] = {
      {"missing", {{"INSTALLDIR", "/Applications"}}, "1"},
      {"present", {{"VELTO_SETUP", "0"}}, "0"},
  };
  for (const Case& c : cases) {
    // Each case has a code of its own, "P_missing" and "P_present", so the two do not share a
    // proxy folder.
    auto operation = InstallOperation(std::string("P_") + c.name, c.given);
    EXPECT_EQ(c.expected, operation->GetProperties().at("VELTO_SETUP")) << c.name;
    for (auto const& [key, value] : c.given) {
      // The flag itself was checked above. The other given properties must come through unchanged,
      // which here concerns INSTALLDIR in the first case.
      if (key != "VELTO_SETUP") {
        EXPECT_EQ(value, operation->GetProperties().at(key)) << c.name;
      }
    }
  }
}

TEST_F(InstallPayloadOperationTest, InstallGoesThroughTheEngineWhichWritesTheRecords) {
  auto operation = InstallOperation("P1", {{"INSTALLDIR", "/Applications"}});
  // The engine's database commands record the payload in their own session.
  Outcome outcome;
  // This work stands for what the engine writes. The link row expected further down comes from
  // here, as the operation leaves the records of a physical install to the engine.
  outcome.work = [] {
    Seed([](vuskiSession* s) {
      AddCollection(s, kSession, "P1");
      AddPayload(s, kSession, "P1");
    });
  };
  fakerunners::Script(Kind::kInstall, outcome);

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(0, operation->GetResult());
  EXPECT_EQ(100u, state.percentComplete);
  EXPECT_EQ(ContainerMessage(0), state.statusMessage);
  auto calls = fakerunners::Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(Kind::kInstall, calls[0].kind);
  EXPECT_EQ(Root() + "/P1.dmg", calls[0].payloadPath);
  // The whole map is compared, so any property beyond the given one and the added flag would fail
  // the test.
  EXPECT_EQ((StringMap{{"INSTALLDIR", "/Applications"}, {"VELTO_SETUP", "1"}}),
            calls[0].properties);
  // A row reads collection, payload and install state; state 2 is what AddPayload leaves for an
  // installed payload.
  EXPECT_EQ("SESSION|P1|2;", Links());
  EXPECT_NE(std::string::npos, LogText().find("Installer Operation: PayloadInstaller"));
  EXPECT_NE(std::string::npos, LogText().find("Request to install payload"));
  EXPECT_NE(std::string::npos, LogText().find("InstallPayload succeeded."));
}

TEST_F(InstallPayloadOperationTest, FailedEngineRunReportsFailureAndRecordsNothing) {
  auto operation = InstallOperation("P1");
  Outcome outcome;
  outcome.succeed = false;
  fakerunners::Script(Kind::kInstall, outcome);

  ThreadPayloadOperationState state = RunToEnd(operation);

  // The result and the status code are different scales. The result is 0 or 1, while the status
  // tells failures apart: here 2 for a failed engine run.
  EXPECT_EQ(1, operation->GetResult());
  EXPECT_EQ(100u, state.percentComplete);
  EXPECT_EQ(ContainerMessage(2), state.statusMessage);
  EXPECT_EQ("", Links());
  EXPECT_NE(std::string::npos, LogText().find("InstallPayload failed."));
}

// An installed payload U (in collection K, which it drives) declares that it
// upgrades P1.
void SeedUpgrader() {
  // The last list given to AddPayload holds the codes that U upgrades. The session's own
  // collection is added too, because P1 can be linked only to a collection that exists. Its driver
  // is just a name without a payload row, so RecordedPayloads does not list it.
  Seed([](vuskiSession* s) {
    AddCollection(s, "K", "U");
    AddPayload(s, "K", "U", {}, {"P1"});
    AddCollection(s, kSession, "DRIVER");
  });
}

TEST_F(InstallPayloadOperationTest, AlreadyUpgradedPayloadIsOnlyRecorded) {
  SeedUpgrader();
  auto operation = InstallOperation("P1");

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(0, operation->GetResult());
  EXPECT_EQ(100u, state.percentComplete);
  EXPECT_EQ(ContainerMessage(0), state.statusMessage);
  // No runner was called, yet P1 ends in the same state 2 as a physically installed payload. K's
  // row for U must stay as it was.
  EXPECT_TRUE(fakerunners::Calls().empty());
  EXPECT_EQ("K|U|2;SESSION|P1|2;", Links());
  EXPECT_EQ("P1;U;", RecordedPayloads());
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("Payload is already upgraded by:\n\tU\n"));
  EXPECT_NE(std::string::npos,
            log.find("VUSK data successfully updated.  Payload was _not_ physically installed."));
}

// The upgrade lookup cannot read what the installed payloads upgrade: that is
// an error, not "no upgrader", so nothing is installed over U's upgrade.
TEST_F(InstallPayloadOperationTest, AnUnreadableUpgradeLookupFailsTheInstall) {
  SeedUpgrader();
  Seed([](vuskiSession* s) {
    // Without the table the lookup's query fails instead of finding no rows. The statement is
    // passed as an argument to "%s", so a percent sign inside it would not be taken as a format.
    ASSERT_EQ(kVuskStatusSuccess, s->store->queryNR("%s", "DROP TABLE nolt_payload_constraint"));
  });
  auto operation = InstallOperation("P1");

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(1, operation->GetResult());
  EXPECT_TRUE(fakerunners::Calls().empty()) << "installed although U may upgrade P1";
  EXPECT_EQ(std::vector<std::string>{"Unable to read which installed payloads upgrade P1"},
            state.errors);
  // P1 must not be recorded either: a lookup that failed cannot justify the records-only path
  // taken when an upgrader is found.
  EXPECT_EQ("K|U|2;", Links());
}

TEST_F(InstallPayloadOperationTest, FailedBookkeepingLeavesTheDatabaseFileUnchanged) {
  // P1 declares a conflict with RIVAL, which is installed: recording P1 gets
  // as far as its payload row before marking it installed is refused.
  SeedUpgrader();
  // RIVAL has to be installed for the conflict to take effect; a declared conflict with an absent
  // payload would not refuse the record.
  Seed([](vuskiSession* s) { AddPayload(s, "K", "RIVAL"); });
  auto operation =
      InstallOperation("P1", {}, "<Conflicts><VeltoCode>RIVAL</VeltoCode></Conflicts>");
  // The snapshot is taken after the last Seed and after the operation is built, so any difference
  // found later comes from the run.
  const std::string before = DatabaseFile();
  ASSERT_FALSE(before.empty());

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(1, operation->GetResult());
  EXPECT_EQ(100u, state.percentComplete);
  // This failure leaves the unknown status code, unlike a failed engine run, which ends with 2.
  // The reason is found in the errors list.
  EXPECT_EQ(ThreadPayloadOperationState::kUnknownStatusCode, state.statusMessage.Code());
  EXPECT_EQ(std::vector<std::string>{"VUSK package management operations failed"}, state.errors);
  EXPECT_TRUE(fakerunners::Calls().empty());
  // The bytes are compared inside EXPECT_TRUE, so a mismatch prints the short message and not the
  // contents of the database file.
  EXPECT_TRUE(before == DatabaseFile()) << "the half-done bookkeeping reached the file";
  EXPECT_EQ("RIVAL;U;", RecordedPayloads());
}

TEST_F(InstallPayloadOperationTest, BootstrapperIsInstalledWithItsPropertiesUnchanged) {
  LocalFileSourceProvider source(FileSystemPath(Image("Bootstrapper.dmg")));
  StringMap const properties{{"sessionID", kSession}, {"ConfiguringBootstrapper", "1"}};
  // This constructor takes no payload, so there is no proxy description to fill the record from,
  // and the record is marked as one for the collection itself.
  auto operation = std::make_shared<InstallPayloadOperation<LocalFileSourceProvider>>(
      kSession, FileSystemPath(Root()), source, properties);
  ASSERT_TRUE(operation->GetRecord());
  EXPECT_TRUE(operation->GetRecord()->isCollectionRecord);

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(0, operation->GetResult());
  EXPECT_EQ(ContainerMessage(0), state.statusMessage);
  auto calls = fakerunners::Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(Root() + "/Bootstrapper.dmg", calls[0].payloadPath);
  // No VELTO_SETUP is added here, whereas an ordinary payload install gets it when it is missing.
  EXPECT_EQ(properties, calls[0].properties);
  // The scripted run did no database work, so an empty table shows that the operation does not add
  // the collection by itself.
  EXPECT_EQ("", Collections());
}

TEST_F(InstallPayloadOperationTest, CancellationFromTheMainThreadGoesThroughThePromptQueue) {
  struct Case {
    const char* name;
    // The answer given to the question decides the outcome. Yes ends with result 1 and status 1,
    // which sets a cancelled install apart from a failed one with status 2; no lets the install
    // finish with 0 and 0.
    unsigned long answer;
    int result;
    int status;
  } const cases[] = {
      {"yes cancels", NOLTUIRequest::kResponseYes, 1, 1},
      {"no goes on", NOLTUIRequest::kResponseNo, 0, 0},
  };
  for (const Case& c : cases) {
    // The cases share one system root, so the calls and the script of the previous turn have to be
    // cleared here.
    fakerunners::Reset();
    auto operation = InstallOperation("P1");
    Outcome outcome;
    // Holds the fake runner until a control message arrives, so the install cannot finish before
    // the cancel has been posted.
    outcome.waitForControlMessage = true;
    fakerunners::Script(Kind::kInstall, outcome);

    Started started = Start(operation);
    // Message 0 is the cancel request. It does not stop the run directly: the worker first puts a
    // question on the prompt queue.
    started.thread->PostMessage(NOLTMessage(0));
    bool pending = false;
    std::string id, contents;
    // The worker adds its question at a time of its own, so the test polls for it. The id filled
    // in here is needed below to answer that very question.
    ASSERT_TRUE(WaitUntil([&] {
      return started.queue->PeekThreadMessage(pending, id, contents) && pending;
    })) << c.name;
    EXPECT_EQ(31u, id.size()) << c.name;
    EXPECT_NE(std::string::npos, contents.find("\"statusCode\"")) << c.name;
    EXPECT_TRUE(started.queue->PopThreadMessage(id, c.answer)) << c.name;
    ASSERT_TRUE(WaitUntil([&] { return !started.thread->IsRunning(); })) << c.name;

    ThreadPayloadOperationState state = Status(started);
    EXPECT_EQ(c.result, operation->GetResult()) << c.name;
    EXPECT_EQ(100u, state.percentComplete) << c.name;
    EXPECT_EQ(ContainerMessage(c.status), state.statusMessage) << c.name;
  }
}

using UninstallBootstrapperOperationTest = OperationTest;

TEST_F(UninstallBootstrapperOperationTest, RemovesBySessionIDFromTheVolumeRoot) {
  Seed([](vuskiSession* s) { AddCollection(s, kSession, "DRIVER"); });
  FileSystemPath root("/");
  // Finds the root of the volume that holds the test's system root. The "/" given above is only a
  // starting value that this call replaces.
  ASSERT_TRUE(FileSystemVolume(FileSystemPath(Root())).RootPath(root));
  const std::string sub = Root() + "/work";
  ASSERT_EQ(0, testsupport::RunShell("mkdir -p '" + sub + "'"));
  struct Case {
    const char* name;
    std::string workingDirectory;
    std::string line;
  } const cases[] = {
      {"below the root", sub,
       "UninstallBootstrapperOperation: Changed working directory to " + root.AsUTF8String()},
      {"at the root", root.AsUTF8String(),
       "UninstallBootstrapperOperation: Staying put with a working directory of " +
           root.AsUTF8String()},
  };
  // A default FileSystemPath stands for the current directory. The directory belongs to the whole
  // process, so it is remembered here and restored after the loop.
  const std::string original = FileSystemPath().AsUTF8String();
  for (const Case& c : cases) {
    fakerunners::Reset();
    ASSERT_EQ(0, ::chdir(c.workingDirectory.c_str())) << c.name;
    auto operation = std::make_shared<UninstallBootstrapperOperation>(kSession);

    ThreadPayloadOperationState state = RunToEnd(operation);

    EXPECT_EQ(0, operation->GetResult()) << c.name;
    EXPECT_EQ(ContainerMessage(0), state.statusMessage) << c.name;
    auto calls = fakerunners::Calls();
    ASSERT_EQ(1u, calls.size()) << c.name;
    EXPECT_EQ(Kind::kUninstall, calls[0].kind) << c.name;
    // The payload code is empty because a bootstrapper is not a payload; the engine learns what to
    // remove from the sessionID property alone.
    EXPECT_EQ("", calls[0].payloadCode) << c.name;
    EXPECT_EQ((StringMap{{"sessionID", kSession}}), calls[0].properties) << c.name;
    // The line is searched with its newline, so a longer path that merely begins with the volume
    // root does not match.
    EXPECT_NE(std::string::npos, LogText().find(c.line + "\n")) << c.name;
    EXPECT_NE(std::string::npos, LogText().find("Uninstalling bootstrapper...")) << c.name;
    // Whichever directory the run started from, it leaves the process at the volume root.
    EXPECT_EQ(root, FileSystemPath()) << c.name;
    // The collection is the engine's to remove.
    EXPECT_EQ("SESSION|DRIVER;", Collections()) << c.name;
  }
  ASSERT_EQ(0, ::chdir(original.c_str()));
}

TEST_F(UninstallBootstrapperOperationTest, BookkeepingRemovesTheCollection) {
  Seed([](vuskiSession* s) { AddCollection(s, kSession, "DRIVER"); });
  UninstallBootstrapperOperation operation(kSession);
  VUSKSessionPtr session;
  ASSERT_TRUE(session.Open());
  VUSKQueryUtilities::PackageManagementOperationResult result;
  EXPECT_TRUE(operation.DoVUSKPackageManagementOperations(session, result));
  EXPECT_EQ(kVuskStatusSuccess, result.status);
  // The bookkeeping works inside the session it is handed and leaves the commit to the caller. The
  // session is closed before Collections reads the table through a session of its own.
  ASSERT_TRUE(session.Commit());
  session.Close();
  EXPECT_EQ("", Collections());

  // This session was never opened, and the bookkeeping must answer false for it.
  VUSKSessionPtr closed;
  EXPECT_FALSE(operation.DoVUSKPackageManagementOperations(closed, result));
}

// P1 installed in this session's collection, as an install of setup version
// `setupVersion` left it; its image at "<root>/installed/P1.dmg".
void SeedInstalled(const char* setupVersion, bool imageExists = true) {
  std::string image = Root() + "/installed/P1.dmg";
  // The payloadPath record is written in either case, so imageExists set to false gives an
  // installed payload whose recorded image is gone.
  if (imageExists) {
    ASSERT_EQ(0, testsupport::RunShell("mkdir -p '" + Root() + "/installed'"));
    testsupport::WriteFile(image, "image");
  }
  Seed([&](vuskiSession* s) {
    AddCollection(s, kSession, "P1");
    AddPayload(s, kSession, "P1");
    SetPayloadData(s, "P1", kVuskDomainInstaller, "payloadPath", image.c_str());
    SetPayloadData(s, "P1", kVuskDomainInstallProperties, "INSTALLDIR", "/Applications");
    // A null version leaves the property out altogether, which is not the same as storing an empty
    // one.
    if (setupVersion != nullptr)
      SetPayloadData(s, "P1", kVuskDomainInstallProperties, "setupVersion", setupVersion);
  });
}

std::shared_ptr<ModifyInstalledPayloadOperation> Modify(
    PayloadOperationConstants::InstallAction action, const std::string& mediaPath) {
  return std::make_shared<ModifyInstalledPayloadOperation>("P1", kSession, action, mediaPath);
}

using ModifyInstalledPayloadOperationTest = OperationTest;

TEST_F(ModifyInstalledPayloadOperationTest, RepairDependsOnTheStoredSetupVersion) {
  struct Case {
    const char* name;
    const char* setupVersion;
    bool repaired;
  } const cases[] = {
      {"exactly the minimum", "0.0.76.0", true},
      {"newer", "1.2.0.0", true},
      {"older", "0.0.75.0", false},
      {"unparsable", "garbage", false},
      {"missing", nullptr, false},
  };
  for (const Case& c : cases) {
    // Makes a new system root for this turn, so the database and the log both start empty and a
    // line from an earlier case cannot satisfy a check.
    FreshCase fresh;
    SeedInstalled(c.setupVersion);
    auto operation = Modify(kActionRepair, Image("session-copy.dmg"));

    ThreadPayloadOperationState state = RunToEnd(operation);

    EXPECT_EQ(0, operation->GetResult()) << c.name;
    EXPECT_EQ(100u, state.percentComplete) << c.name;
    EXPECT_EQ(ContainerMessage(0), state.statusMessage) << c.name;
    auto calls = fakerunners::Calls();
    std::string log = LogText();
    if (c.repaired) {
      ASSERT_EQ(1u, calls.size()) << c.name;
      EXPECT_EQ(Kind::kRepair, calls[0].kind) << c.name;
      // The session copy exists as well, so this shows that the image recorded at install time is
      // preferred.
      EXPECT_EQ(Root() + "/installed/P1.dmg", calls[0].payloadPath) << c.name;
      EXPECT_EQ("/Applications", calls[0].properties.at("INSTALLDIR")) << c.name;
      EXPECT_NE(std::string::npos, log.find("Physical payload repair result:0")) << c.name;
    } else {
      EXPECT_TRUE(calls.empty()) << c.name;
      EXPECT_NE(std::string::npos,
                log.find("Physically repairing payloads installed with Setup versions 0.0.75.0 "
                         "and earlier is not supported on Mac - non fatal error"))
          << c.name;
    }
    // The session is noted as the last to touch the payload even when the physical repair was
    // skipped.
    EXPECT_EQ("SESSION;", Rows("SELECT value FROM payload_data WHERE key = 'mostRecentSessionID'"))
        << c.name;
  }
}

TEST_F(ModifyInstalledPayloadOperationTest, RepairUsesTheSessionCopyWhenTheOriginalIsGone) {
  // The path of the original stays recorded but no file is written there, which forces the choice
  // of the session copy.
  SeedInstalled("0.0.76.0", false);
  const std::string copy = Image("session-copy.dmg");
  auto operation = Modify(kActionRepair, copy);

  RunToEnd(operation);

  auto calls = fakerunners::Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(copy, calls[0].payloadPath);
  EXPECT_NE(std::string::npos,
            LogText().find("Physical payload repair using session payload because original "
                           "payload is missing."));
}

TEST_F(ModifyInstalledPayloadOperationTest, RepairWithoutAnySourceReportsSourceNotFound) {
  struct Case {
    const char* name;
    const char* storedMediaPath;  // null: no media record
    std::string expected;
  } const cases[] = {
      {"no media record", nullptr, "/nowhere/session-copy.dmg"},
      {"stored path missing", "/nowhere/original.dmg", "/nowhere/original.dmg"},
  };
  for (const Case& c : cases) {
    FreshCase fresh;
    // The installed image does exist here, so the failure comes from the media path alone. Without
    // a media record that is the session path given to the operation; with one it is the stored
    // path.
    SeedInstalled("0.0.76.0");
    if (c.storedMediaPath != nullptr) {
      Seed([&](vuskiSession* s) {
        SetPayloadData(s, "P1", kVuskDomainInstallProperties, "mediaType", "0");
        SetPayloadData(s, "P1", kVuskDomainInstallProperties, "mediaVolumeIndex", "1");
        SetPayloadData(s, "P1", kVuskDomainInstallProperties, "mediaPath", c.storedMediaPath);
      });
    }
    auto operation = Modify(kActionRepair, "/nowhere/session-copy.dmg");

    ThreadPayloadOperationState state = RunToEnd(operation);

    EXPECT_EQ(1, operation->GetResult()) << c.name;
    EXPECT_EQ(100u, state.percentComplete) << c.name;
    // The message carries the path that was looked for as its mediaPath argument, so the two cases
    // differ in that argument and share code 6.
    EXPECT_EQ(ContainerMessage(6, {{"mediaPath", c.expected}}), state.statusMessage) << c.name;
    EXPECT_TRUE(fakerunners::Calls().empty()) << c.name;
    EXPECT_NE(std::string::npos, LogText().find("Unable to find payload at path: " + c.expected))
        << c.name;
  }
}

TEST_F(ModifyInstalledPayloadOperationTest, RepairOutsideTheCurrentCollectionFails) {
  // P1 is installed, but its only link belongs to OTHER. A repair needs a link from the session's
  // own collection, and being present on the machine is not enough.
  Seed([](vuskiSession* s) {
    AddCollection(s, "OTHER", "P1");
    AddPayload(s, "OTHER", "P1");
  });
  auto operation = Modify(kActionRepair, Image("session-copy.dmg"));

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(1, operation->GetResult());
  EXPECT_EQ(ContainerMessage(2), state.statusMessage);
  EXPECT_EQ(std::vector<std::string>{"Payload cannot be repaired because it is not installed "
                                     "for current collection"},
            state.errors);
  EXPECT_TRUE(fakerunners::Calls().empty());
}

TEST_F(ModifyInstalledPayloadOperationTest, PhysicalOutcomesMapToStatusCodes) {
  struct Case {
    const char* name;
    PayloadOperationConstants::InstallAction action;
    Kind kind;
    bool succeed;
    // A cancelled repair ends with status 2 like a failed one, although a cancelled install ends
    // with status 1. Its succeed value is true, so the failure can come only from the cancel.
    bool cancel;
    int result;
    int status;
  } const cases[] = {
      {"repair succeeds", kActionRepair, Kind::kRepair, true, false, 0, 0},
      {"repair fails", kActionRepair, Kind::kRepair, false, false, 1, 2},
      {"repair cancelled", kActionRepair, Kind::kRepair, true, true, 1, 2},
      {"removal succeeds", kActionRemove, Kind::kUninstall, true, false, 0, 0},
      {"removal fails", kActionRemove, Kind::kUninstall, false, false, 1, 2},
  };
  for (const Case& c : cases) {
    FreshCase fresh;
    SeedInstalled("0.0.76.0");
    Outcome outcome;
    outcome.succeed = c.succeed;
    // Only the cancelled case makes the fake wait; in the others no message is posted, so a
    // waiting runner would hold the thread.
    outcome.waitForControlMessage = c.cancel;
    fakerunners::Script(c.kind, outcome);
    auto operation = Modify(c.action, Image("session-copy.dmg"));

    Started started = Start(operation);
    // The cancel takes three steps in this order: post the request, wait for the question it
    // raises, then answer yes with that question's id.
    if (c.cancel) {
      started.thread->PostMessage(NOLTMessage(0));
      bool pending = false;
      std::string id, contents;
      ASSERT_TRUE(WaitUntil([&] {
        return started.queue->PeekThreadMessage(pending, id, contents) && pending;
      })) << c.name;
      EXPECT_TRUE(started.queue->PopThreadMessage(id, NOLTUIRequest::kResponseYes)) << c.name;
    }
    ASSERT_TRUE(WaitUntil([&] { return !started.thread->IsRunning(); })) << c.name;

    ThreadPayloadOperationState state = Status(started);
    EXPECT_EQ(c.result, operation->GetResult()) << c.name;
    EXPECT_EQ(100u, state.percentComplete) << c.name;
    EXPECT_EQ(ContainerMessage(c.status), state.statusMessage) << c.name;
    // One call in each case, so a failed or cancelled run is not tried again.
    ASSERT_EQ(1u, fakerunners::Calls().size()) << c.name;
  }
}

TEST_F(ModifyInstalledPayloadOperationTest, RemovalRunsWithThePropertiesOfTheFirstInstall) {
  SeedInstalled("0.0.76.0");
  Seed([](vuskiSession* s) {
    // Neither value may reach the engine as stored: the first name is filtered out, and the old
    // sessionID is replaced by the current session's.
    SetPayloadData(s, "P1", kVuskDomainInstallProperties, "notWhitelisted", "x");
    SetPayloadData(s, "P1", kVuskDomainInstallProperties, "sessionID", "STALE");
  });
  // No file exists at this path, which shows that a removal does not need the media.
  auto operation = Modify(kActionRemove, "/nowhere/P1.dmg");

  RunToEnd(operation);

  auto calls = fakerunners::Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(Kind::kUninstall, calls[0].kind);
  EXPECT_EQ("P1", calls[0].payloadCode);
  // mostRecentSessionID was not seeded. It is in the map because the operation notes the session
  // before it loads the properties.
  EXPECT_EQ((StringMap{{"INSTALLDIR", "/Applications"},
                       {"mostRecentSessionID", kSession},
                       {"sessionID", kSession},
                       {"setupVersion", "0.0.76.0"}}),
            calls[0].properties);
  EXPECT_NE(std::string::npos, LogText().find("Physical payload uninstall result:0"));
  // The records are the engine's to remove; the operation only noted the
  // session that touched the payload last.
  EXPECT_EQ("SESSION|P1|2;", Links());
  EXPECT_EQ("SESSION;", Rows("SELECT value FROM payload_data WHERE key = 'mostRecentSessionID'"));
}

TEST_F(ModifyInstalledPayloadOperationTest, SharedRemovalChangesOnlyThisSessionsRecords) {
  SeedInstalled("0.0.76.0");
  Seed([](vuskiSession* s) {
    AddCollection(s, "OTHER", "DRIVER");
    // The second link makes P1 shared, so the removal must leave the files alone and change
    // records only.
    ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s, "OTHER", "P1", 2));
  });
  auto operation = Modify(kActionRemove, "/nowhere/P1.dmg");

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(0, operation->GetResult());
  EXPECT_EQ(ContainerMessage(0), state.statusMessage);
  EXPECT_TRUE(fakerunners::Calls().empty());
  // This session's row stays with state 0 instead of being deleted, while OTHER's row keeps its 2
  // and the payload row remains.
  EXPECT_EQ("OTHER|P1|2;SESSION|P1|0;", Links());
  EXPECT_EQ("P1;", RecordedPayloads());
}

TEST_F(ModifyInstalledPayloadOperationTest, InstallOfAHeldPayloadOnlyAddsThisSessionsRecord) {
  Seed([](vuskiSession* s) {
    AddCollection(s, "OTHER", "P1");
    AddPayload(s, "OTHER", "P1");
    // The session's collection exists but has no link to P1 yet; adding that link is all this
    // install has to do.
    AddCollection(s, kSession, "DRIVER");
  });
  auto operation = Modify(kActionInstall, "/nowhere/P1.dmg");

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(0, operation->GetResult());
  EXPECT_EQ(ContainerMessage(0), state.statusMessage);
  EXPECT_TRUE(fakerunners::Calls().empty());
  // The new link has the same state as OTHER's, without a runner call and although no file exists
  // at the media path.
  EXPECT_EQ("OTHER|P1|2;SESSION|P1|2;", Links());
  EXPECT_NE(std::string::npos, LogText().find("\tInstalled by collectionID: OTHER"));
}

TEST_F(ModifyInstalledPayloadOperationTest, RefusedRecordsOnlyChangeIsRolledBack) {
  // The database refuses to write this session's link rows (install states
  // are written as inserts): the step fails (install) or answers true with
  // the refusal in its status (removal); in both the records stay as they
  // were and the operation fails.
  struct Case {
    const char* name;
    PayloadOperationConstants::InstallAction action;
    // RAISE(ABORT) undoes only the refused statement and leaves the transaction open with its
    // earlier changes. The operation therefore has to roll back the rest itself.
    const char* trigger;
    const char* links;
  } const cases[] = {
      {"install", kActionInstall,
       "CREATE TRIGGER refuse BEFORE INSERT ON nolt_collection_payload "
       "WHEN NEW.collectionID = 'SESSION' BEGIN SELECT RAISE(ABORT, 'refused'); END",
       "OTHER|P1|2;"},
      {"shared removal", kActionRemove,
       "CREATE TRIGGER refuse BEFORE INSERT ON nolt_collection_payload "
       "WHEN NEW.collectionID = 'SESSION' BEGIN SELECT RAISE(ABORT, 'refused'); END",
       "OTHER|P1|2;SESSION|P1|2;"},
  };
  for (const Case& c : cases) {
    FreshCase fresh;
    Seed([&](vuskiSession* s) {
      AddCollection(s, "OTHER", "P1");
      AddPayload(s, "OTHER", "P1", {}, {"OLD"});
      AddCollection(s, kSession, "DRIVER");
      // The removal case needs a link of this session to give up. The install case must start
      // without one, as its expected rows show.
      if (c.action == kActionRemove) {
        ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s, kSession, "P1", 2));
      }
      // The trigger goes in last, because it would also refuse the session's link that the removal
      // case has just written.
      ASSERT_EQ(kVuskStatusSuccess, s->store->queryNR("%s", c.trigger));
    });
    // Together with the link rows this shows whether any part of the refused change was kept. P1's
    // upgrade of OLD is seeded so that there is upgrade data to lose.
    const std::string upgrades = Rows("SELECT * FROM upgraded_payloads ORDER BY 1");
    auto operation = Modify(c.action, "/nowhere/P1.dmg");

    ThreadPayloadOperationState state = RunToEnd(operation);

    EXPECT_EQ(1, operation->GetResult()) << c.name;
    EXPECT_EQ(ContainerMessage(2), state.statusMessage) << c.name;
    EXPECT_EQ(c.links, Links()) << c.name;
    EXPECT_EQ(upgrades, Rows("SELECT * FROM upgraded_payloads ORDER BY 1")) << c.name;
    EXPECT_EQ("P1;", RecordedPayloads()) << c.name;
    EXPECT_TRUE(fakerunners::Calls().empty()) << c.name;
  }
}

// Only another collection holds P1: this session has no record to take
// away, so its removal fails, and says so in its final message.
TEST_F(ModifyInstalledPayloadOperationTest, RemovalOfAPayloadThisSessionDoesNotHoldFails) {
  Seed([](vuskiSession* s) {
    AddCollection(s, "OTHER", "P1");
    AddPayload(s, "OTHER", "P1");
    AddCollection(s, kSession, "DRIVER");
  });
  auto operation = Modify(kActionRemove, "/nowhere/P1.dmg");

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(1, operation->GetResult());
  EXPECT_EQ(ContainerMessage(2), state.statusMessage);
  EXPECT_NE(std::string::npos, LogText().find("VUSK uninstall manipulation failed"));
  // A removal that fails must not touch the link of the other collection.
  EXPECT_EQ("OTHER|P1|2;", Links());
  EXPECT_TRUE(fakerunners::Calls().empty());
}

TEST_F(ModifyInstalledPayloadOperationTest, UnknownActionIsLoggedAndFails) {
  SeedInstalled("0.0.76.0");
  auto operation =
      Modify(static_cast<PayloadOperationConstants::InstallAction>(7), "/nowhere/P1.dmg");

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(1, operation->GetResult());
  EXPECT_EQ(ContainerMessage(2), state.statusMessage);
  EXPECT_EQ(std::vector<std::string>{"Unkown payload action request: 7"}, state.errors);
  // An action that is not recognized still reports the uninstaller's type, so the type alone does
  // not prove that a removal was asked for.
  EXPECT_EQ("PayloadUninstaller", operation->GetOperationType());
}

TEST_F(ModifyInstalledPayloadOperationTest, RemovalPropertiesFallBackToTheCollections) {
  // P1 has no payload data of its own here, so the properties can come only from the collection
  // that it drives.
  Seed([](vuskiSession* s) {
    AddCollection(s, kSession, "P1");
    ASSERT_EQ(kVuskStatusSuccess, vuskSetCollectionData(s, kSession, kVuskDomainInstallProperties,
                                                        "INSTALLDIR", "/Collection"));
    ASSERT_EQ(kVuskStatusSuccess, vuskSetCollectionData(s, kSession, kVuskDomainInstallProperties,
                                                        "notWhitelisted", "x"));
  });
  StringMap properties{{"untouched", "1"}};
  ASSERT_TRUE(InstallPayloadOperationUtils::LoadPayloadRepairOrUninstallProperties("P1", kSession,
                                                                                   properties));
  // On success the map is replaced and not merged, so the "untouched" entry is gone. The
  // collection's values pass the same filter as a payload's, which drops notWhitelisted, and
  // sessionID is added.
  EXPECT_EQ((StringMap{{"INSTALLDIR", "/Collection"}, {"sessionID", kSession}}), properties);

  // An empty payload code or an empty session id is refused, and the caller's map must then be
  // left exactly as it was.
  StringMap kept{{"untouched", "1"}};
  EXPECT_FALSE(
      InstallPayloadOperationUtils::LoadPayloadRepairOrUninstallProperties("", kSession, kept));
  EXPECT_FALSE(
      InstallPayloadOperationUtils::LoadPayloadRepairOrUninstallProperties("P1", "", kept));
  EXPECT_EQ((StringMap{{"untouched", "1"}}), kept);
}

}  // namespace
