/*
 * Drives the install operation and the repair or removal operation for third party payloads to
 * their final state, using a real script on disk and a seeded payload database. A test seeds the
 * records, builds an operation through Install or Modify, which first write the proxy and its
 * setup.sh, and then lets RunToEnd return the last state. The outcome is checked from several
 * sides: the result, the status message, the links in the database, the log, and the calls that
 * reached the fake runners. Table tests open a FreshCase in each iteration, so seeding has to be
 * repeated inside the loop, after it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/FakeRunners.h"
#include "engine/InstallThirdPartyPayloadOperation.h"
#include "engine/LocalFileSourceProvider.h"
#include "engine/ModifyInstalledThirdPartyPayloadOperation.h"
#include "engine/OperationTestSupport.h"

namespace {

using namespace opstest;

const char kCode[] = "TP1";
// MissingLauncherGives71 passes this path through SystemRoot::Resolve before unlinking it, so use
// the resolved form for file operations here.
const char kLauncher[] =
    "/System/Library/Frameworks/Carbon.framework/Versions/A/Support/LaunchCFMApp";

// What the ThirdPartyComponent section of a test proxy says.
struct Package {
  // The defaults describe a cfmApplication package that supports neither repair nor removal, so a
  // test sets only the fields it varies.
  std::string type = "cfmApplication";
  std::string ranges;  // Range elements of the Install success codes
  // Value elements, one per language. When left empty, a successful install ends with message 0;
  // otherwise it ends with message 7 and these texts.
  std::string installMessages;
  std::string repair = "<Repair isRepairable=\"0\"/>";
  std::string uninstall = "<Uninstall isUninstallable=\"0\"/>";
};

// The fields are joined in unescaped, so they must hold well-formed XML. `ranges` and
// `installMessages` get their enclosing Install element here, while `repair` and `uninstall` must
// bring their whole element or be empty.
std::string Section(const Package& p) {
  return "<ThirdPartyComponent><Metadata><Type>" + p.type +
         "</Type><Name>setup.sh</Name></Metadata>"
         "<Arguments prefix=\"--\" delimiter=\"=\"><Install><Argument name=\"mode\">silent"
         "</Argument></Install></Arguments>"
         "<SuccessCodes><Install>" +
         p.ranges + "</Install></SuccessCodes><Capabilities><Install>" + p.installMessages +
         "</Install>" + p.repair + p.uninstall + "</Capabilities></ThirdPartyComponent>";
}

// The payload TP1 with its package "setup.sh", a script that exits with
// `exitCode`, beside the proxy.
std::shared_ptr<PayloadAccessor> WritePayload(const Package& package, int exitCode = 0) {
  auto payload = LoadPayload(kCode, Description(kCode, "NonVeltoPayload") + Section(package));
  const std::string script = Root() + "/medium/payloads/TP1/setup.sh";
  testsupport::WriteFile(script, "#!/bin/sh\nexit " + std::to_string(exitCode) + "\n");
  // The script can only be executed with its x bits set. A failing chmod is reported, but the
  // payload is still returned.
  EXPECT_EQ(0, testsupport::RunShell("chmod 755 '" + script + "'"));
  return payload;
}

// Must name the same file that WritePayload creates, since Install hands this path to the source
// provider and the tests look for it in the log and in the engine calls.
std::string PackagePath() { return Root() + "/medium/payloads/TP1/setup.sh"; }

// The script is written before the operation is built, and the operation is returned without
// having been run. The source provider points at the script itself, not at its folder.
std::shared_ptr<InstallThirdPartyPayloadOperation<LocalFileSourceProvider>> Install(
    const Package& package, int exitCode = 0, StringMap properties = {}) {
  auto payload = WritePayload(package, exitCode);
  LocalFileSourceProvider source{FileSystemPath(PackagePath())};
  return std::make_shared<InstallThirdPartyPayloadOperation<LocalFileSourceProvider>>(
      payload, kSession, FileSystemPath(Root()), source, properties, nullptr);
}

// Records the session's collection but not TP1, so a TP1 link seen after a run was put there by
// the operation.
void SeedSession() {
  Seed([](vuskiSession* s) { AddCollection(s, kSession, "DRIVER"); });
}

using InstallThirdPartyPayloadOperationTest = OperationTest;

TEST_F(InstallThirdPartyPayloadOperationTest, ExitCodesAreJudgedAgainstTheSuccessRanges) {
  // The two ranges leave a gap at 1, so the table can tell a check of each range from a check of
  // the outermost bounds 0 and 3.
  const std::string twoRanges =
      "<Range lowerBound=\"0\" upperBound=\"0\"/><Range lowerBound=\"2\" upperBound=\"3\"/>";
  // `exitCode` is what setup.sh exits with, `result` what the operation reports. The range 5 to 3
  // clears the list, so exit code 1 passes as if no ranges were given. A lower bound of -1 is held
  // as 4294967295, which leaves even 0 below it. Without ranges 9 passes but 71 does not, because
  // 71 is also what a missing launcher yields.
  struct Case {
    const char* name;
    std::string ranges;
    int exitCode;
    int result;
  } const cases[] = {
      {"first range", twoRanges, 0, 0},
      {"upper bound of the second range", twoRanges, 3, 0},
      {"between the ranges", twoRanges, 1, 1},
      {"above every range", twoRanges, 4, 1},
      {"no ranges: anything goes", "", 9, 0},
      {"inverted range leaves no ranges", "<Range lowerBound=\"5\" upperBound=\"3\"/>", 1, 0},
      {"negative bound accepts nothing", "<Range lowerBound=\"-1\" upperBound=\"0\"/>", 0, 1},
      {"no ranges, launcher failure", "", 71, 1},
  };
  for (const Case& c : cases) {
    // Earlier rows leave a TP1 link behind, which would break the rows that expect none, such as
    // exit code 1 after the two successes.
    FreshCase fresh;
    SeedSession();
    Package package;
    package.ranges = c.ranges;
    auto operation = Install(package, c.exitCode, {{"INSTALLDIR", "/Applications"}});

    ThreadPayloadOperationState state = RunToEnd(operation);

    EXPECT_EQ(c.result, operation->GetResult()) << c.name;
    EXPECT_EQ(100u, state.percentComplete) << c.name;
    // A refused exit code still brings the progress to 100; only message 2 and the absent link
    // tell it from a success.
    EXPECT_EQ(ContainerMessage(c.result == 0 ? 0 : 2), state.statusMessage) << c.name;
    EXPECT_EQ(c.result == 0 ? "SESSION|TP1|2;" : "", Links()) << c.name;
    EXPECT_NE(std::string::npos, LogText().find("Running CFM app: " + PackagePath())) << c.name;
    // This line is logged before the code is judged, so it is expected in the failing rows too,
    // for example with exit code 4.
    EXPECT_NE(std::string::npos,
              LogText().find("Third party payload succeded.  Testing return code: " +
                             std::to_string(c.exitCode)))
        << c.name;
    // A cfmApplication package is run through the launcher; the fake runners are only reached by
    // the nolt1 type.
    EXPECT_TRUE(fakerunners::Calls().empty()) << c.name;
  }
}

TEST_F(InstallThirdPartyPayloadOperationTest, RecordsOnlyWhitelistedProperties) {
  SeedSession();
  // With no success ranges and exit code 0 the install succeeds, so the properties do get stored
  // and the missing "private" is due to filtering.
  auto operation = Install(Package{}, 0, {{"INSTALLDIR", "/Applications"}, {"private", "x"}});

  ThreadPayloadOperationState state = RunToEnd(operation);

  ASSERT_EQ(0, operation->GetResult());
  // The package's own path travels in the properties but is no payload
  // property to keep.
  EXPECT_EQ("INSTALLDIR|/Applications;",
            Rows("SELECT key, value FROM payload_data WHERE payloadID = 'TP1' ORDER BY 1"));
  EXPECT_EQ("TP1|NonVeltoPayload|Product TP1|2.0|20260101.r.1;",
            Rows("SELECT payloadID, productFamily, productName, version, signature FROM "
                 "nolt_payload"));
}

TEST_F(InstallThirdPartyPayloadOperationTest, InstallMessagesBecomeTheStatusArguments) {
  SeedSession();
  Package package;
  package.installMessages =
      "<Value lang=\"en_US\">Done.</Value><Value lang=\"fr_FR\">Fini.</Value>";
  auto operation = Install(package);

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(0, operation->GetResult());
  // The messages from the proxy replace the plain success message 0 by message 7, with the
  // language codes as argument keys.
  EXPECT_EQ(ContainerMessage(7, {{"en_US", "Done."}, {"fr_FR", "Fini."}}), state.statusMessage);
}

TEST_F(InstallThirdPartyPayloadOperationTest, MissingLauncherGives71) {
  SeedSession();
  // The script itself is in place and would exit 0, and no ranges are given, so the missing
  // launcher is the only thing that can make this install fail.
  ASSERT_EQ(0, ::unlink(platform::SystemRoot::Resolve(kLauncher).c_str()));
  auto operation = Install(Package{});

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(1, operation->GetResult());
  EXPECT_EQ(ContainerMessage(2), state.statusMessage);
  EXPECT_NE(std::string::npos, LogText().find("LaunchCFMApp returned 71"));
  EXPECT_EQ("", Links());
}

TEST_F(InstallThirdPartyPayloadOperationTest, NOLT1GoesThroughTheInstallActionEngine) {
  struct Case {
    const char* name;
    bool succeed;
    int result;
    int status;
  } const cases[] = {
      {"engine succeeds", true, 0, 0},
      {"engine fails", false, 1, 2},
  };
  for (const Case& c : cases) {
    FreshCase fresh;
    SeedSession();
    Outcome outcome;
    outcome.succeed = c.succeed;
    // The outcome must be scripted before RunToEnd, because the fake engine gives its answer
    // during the run.
    fakerunners::Script(Kind::kInstall, outcome);
    Package package;
    package.type = "nolt1";
    auto operation = Install(package, 0, {{"THIRD_PARTY_NOLT", "0"}, {"INSTALLDIR", "/Apps"}});

    ThreadPayloadOperationState state = RunToEnd(operation);

    EXPECT_EQ(c.result, operation->GetResult()) << c.name;
    EXPECT_EQ(100u, state.percentComplete) << c.name;
    EXPECT_EQ(ContainerMessage(c.status), state.statusMessage) << c.name;
    auto calls = fakerunners::Calls();
    // Asserted rather than expected, since calls[0] is read right after and would not exist in an
    // empty list.
    ASSERT_EQ(1u, calls.size()) << c.name;
    EXPECT_EQ(PackagePath(), calls[0].payloadPath) << c.name;
    // The operation overrides the caller's THIRD_PARTY_NOLT of "0" with "1" and adds payloadDir
    // and payloadPath. INSTALLDIR passes through unchanged.
    EXPECT_EQ((StringMap{{"INSTALLDIR", "/Apps"},
                         {"THIRD_PARTY_NOLT", "1"},
                         {"payloadDir", Root() + "/medium/payloads/TP1"},
                         {"payloadPath", PackagePath()}}),
              calls[0].properties)
        << c.name;
    EXPECT_EQ(c.result == 0 ? "SESSION|TP1|2;" : "", Links()) << c.name;
  }
}

TEST_F(InstallThirdPartyPayloadOperationTest, UnsupportedTypeIsRefused) {
  SeedSession();
  Package package;
  package.type = "msiPackage";
  // An unknown type does not stop construction; it is refused during the run and reported in the
  // state's errors. A missing type, by contrast, makes the constructor throw.
  auto operation = Install(package);

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(1, operation->GetResult());
  EXPECT_EQ(ContainerMessage(2), state.statusMessage);
  EXPECT_EQ(std::vector<std::string>{"Unsupported payload type provided to "
                                     "InstallThirdPartyPayload: msiPackage"},
            state.errors);
  EXPECT_EQ("", Links());
}

TEST_F(InstallThirdPartyPayloadOperationTest, ProxyWithoutTypeIsRefusedAtConstruction) {
  auto payload = LoadPayload(kCode, Description(kCode, "NonVeltoPayload") +
                                        "<ThirdPartyComponent><Metadata><Name>setup.sh</Name>"
                                        "</Metadata></ThirdPartyComponent>");
  LocalFileSourceProvider source{FileSystemPath(Root())};
  try {
    InstallThirdPartyPayloadOperation<LocalFileSourceProvider> operation(
        payload, kSession, FileSystemPath(Root()), source, {}, nullptr);
    // Reached only if the constructor did not throw, which would otherwise let the test pass
    // unnoticed.
    FAIL() << "built without a package type";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ("Unable to get package name or type from third party proxy file", error.what());
  }
}

// TP1 recorded as installed by this session, with stored install properties.
void SeedInstalled() {
  Seed([](vuskiSession* s) {
    AddCollection(s, kSession, "DRIVER");
    // The payload is linked to the session's collection, so the collection is added first.
    AddPayload(s, kSession, kCode);
    SetPayloadData(s, kCode, kVuskDomainInstallProperties, "setupVersion", "0.0.76.0");
    SetPayloadData(s, kCode, kVuskDomainInstallProperties, "INSTALLDIR", "/Apps");
  });
}

// Unlike Install, this passes no payload object, only the code and the component read from the
// proxy. `mediaPath` need not be the script written here; tests pass a path that does not exist
// when the package should be unused or not found.
std::shared_ptr<ModifyInstalledThirdPartyPayloadOperation> Modify(
    const Package& package, PayloadOperationConstants::InstallAction action,
    const std::string& mediaPath) {
  auto payload = WritePayload(package);
  PayloadProxy::ThirdPartyComponent component = payload->proxyStore->ThirdPartyComponentData();
  return std::make_shared<ModifyInstalledThirdPartyPayloadOperation>(kCode, kSession, action,
                                                                     mediaPath, component, nullptr);
}

using ModifyInstalledThirdPartyPayloadOperationTest = OperationTest;

TEST_F(ModifyInstalledThirdPartyPayloadOperationTest, UnsupportedActionOnlyChangesTheRecords) {
  // Each row asks for an action that its own capability element denies. The run then skips the
  // engine and still succeeds: a repair keeps the link, a removal drops it.
  struct Case {
    const char* name;
    PayloadOperationConstants::InstallAction action;
    std::string repair;
    std::string uninstall;
    ContainerMessage status;
    const char* links;
  } const cases[] = {
      {"repair with messages", kActionRepair,
       "<Repair isRepairable=\"0\"><Value lang=\"en_US\">Use its own tool.</Value></Repair>", "",
       ContainerMessage(7, {{"en_US", "Use its own tool."}}), "SESSION|TP1|2;"},
      {"removal without messages", kActionRemove, "", "<Uninstall isUninstallable=\"0\"/>",
       ContainerMessage(0), ""},
  };
  for (const Case& c : cases) {
    FreshCase fresh;
    SeedInstalled();
    Package package;
    package.type = "nolt1";
    package.repair = c.repair;
    package.uninstall = c.uninstall;
    auto operation = Modify(package, c.action, "/nowhere/setup.sh");
    EXPECT_FALSE(operation->SupportsAction()) << c.name;

    ThreadPayloadOperationState state = RunToEnd(operation);

    EXPECT_EQ(0, operation->GetResult()) << c.name;
    EXPECT_EQ(100u, state.percentComplete) << c.name;
    EXPECT_EQ(c.status, state.statusMessage) << c.name;
    EXPECT_EQ(c.links, Links()) << c.name;
    EXPECT_TRUE(fakerunners::Calls().empty()) << c.name;
    EXPECT_NE(std::string::npos,
              LogText().find("Payload doesn't support physical action.  Treating as success."))
        << c.name;
  }
}

// The records-only removal is refused by the database part-way: closing would
// commit the half that was done, so nothing of it may reach the file.
TEST_F(ModifyInstalledThirdPartyPayloadOperationTest, RefusedRecordsOnlyRemovalIsRolledBack) {
  SeedInstalled();
  // The install state is changed first; dropping the payload's row is refused.
  Seed([](vuskiSession* s) {
    // In SQLite, RAISE(ABORT) undoes only the failing statement and leaves the transaction open
    // with its earlier changes. Those go away only if the operation rolls back itself.
    ASSERT_EQ(kVuskStatusSuccess,
              s->store->queryNR("%s",
                                "CREATE TRIGGER refuse BEFORE DELETE ON nolt_payload "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  });
  // Taken after the trigger is created, because creating it changes the file as well.
  const std::string before = DatabaseFile();
  // Two failed reads would give equal empty strings and make the comparison below meaningless.
  ASSERT_FALSE(before.empty());
  auto operation = Modify(Package{}, kActionRemove, "/nowhere/setup.sh");
  ASSERT_FALSE(operation->SupportsAction());

  RunToEnd(operation);

  EXPECT_EQ(1, operation->GetResult());
  EXPECT_EQ("SESSION|TP1|2;", Links());
  // Compared inside EXPECT_TRUE so that a mismatch does not print the whole database file.
  EXPECT_TRUE(before == DatabaseFile()) << "the half-done bookkeeping reached the file";
  EXPECT_TRUE(fakerunners::Calls().empty());
}

TEST_F(ModifyInstalledThirdPartyPayloadOperationTest, NOLT1RepairAndRemovalGoThroughTheEngine) {
  struct Case {
    const char* name;
    PayloadOperationConstants::InstallAction action;
    Kind kind;
    const char* links;
  } const cases[] = {
      {"repair", kActionRepair, Kind::kRepair, "SESSION|TP1|2;"},
      {"removal", kActionRemove, Kind::kUninstall, ""},
  };
  for (const Case& c : cases) {
    FreshCase fresh;
    SeedInstalled();
    Package package;
    package.type = "nolt1";
    package.repair = "<Repair isRepairable=\"1\"/>";
    package.uninstall = "<Uninstall isUninstallable=\"1\"/>";
    auto operation = Modify(package, c.action, PackagePath());
    ASSERT_TRUE(operation->SupportsAction()) << c.name;

    ThreadPayloadOperationState state = RunToEnd(operation);

    EXPECT_EQ(0, operation->GetResult()) << c.name;
    EXPECT_EQ(ContainerMessage(0), state.statusMessage) << c.name;
    auto calls = fakerunners::Calls();
    ASSERT_EQ(1u, calls.size()) << c.name;
    EXPECT_EQ(c.kind, calls[0].kind) << c.name;
    // The properties stored by SeedInstalled reach the engine together with the THIRD_PARTY_NOLT
    // marker. Unlike an install, neither payloadPath nor payloadDir is among them.
    EXPECT_EQ(
        (StringMap{
            {"INSTALLDIR", "/Apps"}, {"THIRD_PARTY_NOLT", "1"}, {"setupVersion", "0.0.76.0"}}),
        calls[0].properties)
        << c.name;
    // The engine is told the package's path for a repair, but identifies a removal by the payload
    // code.
    if (c.kind == Kind::kRepair) {
      EXPECT_EQ(PackagePath(), calls[0].payloadPath) << c.name;
    } else {
      EXPECT_EQ(kCode, calls[0].payloadCode) << c.name;
    }
    EXPECT_EQ(c.links, Links()) << c.name;
  }
}

TEST_F(ModifyInstalledThirdPartyPayloadOperationTest, SupportedActionOfAnotherTypeIsRefused) {
  // The package keeps its default type cfmApplication while its proxy claims both capabilities.
  // The claim gets it past SupportsAction's records-only path, and the type is then refused with
  // the link left in place, even for a removal.
  struct Case {
    const char* name;
    PayloadOperationConstants::InstallAction action;
    const char* error;
  } const cases[] = {
      {"repair", kActionRepair,
       "Attempt made to repair third party payload type that doesn't support repair, failing."},
      {"removal", kActionRemove,
       "Attempt made to uninstall third party payload type that doesn't support uninstall, "
       "failing."},
  };
  for (const Case& c : cases) {
    FreshCase fresh;
    SeedInstalled();
    Package package;
    package.repair = "<Repair isRepairable=\"1\"/>";
    package.uninstall = "<Uninstall isUninstallable=\"1\"/>";
    auto operation = Modify(package, c.action, PackagePath());

    ThreadPayloadOperationState state = RunToEnd(operation);

    EXPECT_EQ(1, operation->GetResult()) << c.name;
    EXPECT_EQ(ContainerMessage(2), state.statusMessage) << c.name;
    EXPECT_EQ(std::vector<std::string>{c.error}, state.errors) << c.name;
    EXPECT_EQ("SESSION|TP1|2;", Links()) << c.name;
  }
}

TEST_F(ModifyInstalledThirdPartyPayloadOperationTest, RepairWithoutSourceReportsSourceNotFound) {
  SeedInstalled();
  Seed([](vuskiSession* s) {
    // Neither this stored path nor the one given to Modify exists. They differ so that the message
    // can show which one is reported, and it is the stored one.
    SetPayloadData(s, kCode, kVuskDomainInstallProperties, "mediaPath", "/nowhere/stored.sh");
  });
  Package package;
  package.type = "nolt1";
  package.repair = "<Repair isRepairable=\"1\"/>";
  auto operation = Modify(package, kActionRepair, "/nowhere/setup.sh");

  ThreadPayloadOperationState state = RunToEnd(operation);

  EXPECT_EQ(1, operation->GetResult());
  EXPECT_EQ(ContainerMessage(6, {{"mediaPath", "/nowhere/stored.sh"}}), state.statusMessage);
  EXPECT_TRUE(fakerunners::Calls().empty());
}

}  // namespace
