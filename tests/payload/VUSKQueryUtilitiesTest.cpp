/*
 * Exercises the lookups and the install, repair and remove bookkeeping that VUSKQueryUtilities
 * performs on the installed-products database. Each fixture test opens a session, writes a
 * starting state, calls the functions under test, and compares the tables, read back as text, with
 * what is expected. One entry point, DoVUSKPackageManagementOperations, takes a record for either
 * a collection or a payload and answers twice: through its return value and through the status and
 * code sets in the result. The two can differ, so the tests check both. The steps never commit;
 * the caller commits or rolls back the session, which is why several tests commit their starting
 * state first.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "database/DatabaseRecords.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "database/VuskiDataStore.h"
#include "payload/VUSKQueryUtilities.h"

using namespace VUSKQueryUtilities;
using PayloadOperationConstants::kActionInstall;
using PayloadOperationConstants::kActionRemove;
using PayloadOperationConstants::kActionRepair;

namespace {

using Codes = std::set<std::string>;

// A real installed-products session in the test's system root, closed at the
// end of each test. The fixture writes its starting state through the
// database's own functions (or, where those cannot make it, plain SQL) inside
// the session, and reads every table back as text to compare whole states.
class VUSKQueryUtilitiesTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can use session_ without
  // checking it.
  void SetUp() override { ASSERT_EQ(kVuskStatusSuccess, vuskOpenSession(&session_)); }
  // gtest runs TearDown even after SetUp has failed, hence the null check.
  void TearDown() override {
    if (session_ != nullptr) vuskCloseSession(session_);
  }

  // The driver is stored as a plain code and need not be recorded yet: the tests name it here
  // first and add the payload afterwards. An ASSERT that fails in a helper leaves only the helper,
  // not the test that called it.
  void Collection(const char* id, const char* driver) {
    ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(session_, id, driver));
  }
  // Records `code` in `collection`, with its declared conflicts and upgrades,
  // and marks it installed there unless told otherwise.
  void Payload(const char* collection, const char* code, std::vector<const char*> conflicts = {},
               std::vector<const char*> upgrades = {}, bool installed = true) {
    // The order of these calls shapes the state. The collection must be recorded first, and when a
    // declared original is already installed, installing its upgrader also writes the pair that
    // Pairs() shows.
    dbtest::AddPayload(session_, collection, code, std::move(conflicts), std::move(upgrades),
                       installed);
  }
  // Upgrade pairs that the database's own functions never write together.
  void Pair(const char* original, const char* upgrading) {
    // `%q` is SQLite's conversion that doubles single quotes inside the text; the quotes around it
    // are part of the statement.
    ASSERT_EQ(kVuskStatusSuccess,
              session_->store->queryNR("INSERT INTO upgraded_payloads VALUES ('%q', '%q')",
                                       original, upgrading));
  }

  // The rows of `sql`: columns joined by "|", each row ended by ";".
  std::string Rows(const char* sql) { return dbtest::Rows(*session_->store, sql); }
  // The ordering makes the text independent of the order of insertion, so equal states compare
  // equal. Two collections read as "K2|D;K3|N;".
  std::string Collections() {
    return Rows("SELECT collectionID, collectionPayloadID FROM nolt_collection ORDER BY 1");
  }
  std::string RecordedPayloads() { return Rows("SELECT payloadID FROM nolt_payload ORDER BY 1"); }
  // The last column is 2 for a payload installed in that collection and 0 for one that is only
  // linked to it, as in "K2|D|2;K2|H|0;".
  std::string Links() {
    return Rows(
        "SELECT collectionID, payloadID, installState FROM nolt_collection_payload ORDER BY 1, 2");
  }
  std::string Pairs() {
    return Rows("SELECT payloadIDOriginal, payloadIDUpgraded FROM upgraded_payloads ORDER BY 1");
  }
  // Every table that the bookkeeping writes.
  std::string Snapshot() {
    // One text for the whole state. The newline after each table keeps the rows of one from
    // running into the next, and selecting every column means that a link rewritten with a new
    // install time counts as a change.
    std::string out;
    for (const char* sql :
         {"SELECT * FROM nolt_collection ORDER BY 1", "SELECT * FROM nolt_payload ORDER BY 1",
          "SELECT * FROM nolt_collection_payload ORDER BY 1, 2",
          "SELECT * FROM nolt_payload_constraint ORDER BY 1, 2, 3",
          "SELECT * FROM upgraded_payloads ORDER BY 1",
          "SELECT * FROM payload_data ORDER BY 1, 2, 3",
          "SELECT * FROM collection_data ORDER BY 1, 2, 3"}) {
      out += Rows(sql) + "\n";
    }
    return out;
  }

  // A payload record as the install operations fill it.
  static PackageManagementData Record(const std::string& collection, const std::string& code,
                                      PayloadOperationConstants::InstallAction action,
                                      Codes upgrades = {}, Codes conflicts = {}) {
    // These values differ from the "name", "1.0" and "build" that the fixture's Payload() leaves
    // in a record, so a test can tell which of the two wrote a row. The apostrophe in the product
    // name checks that text is quoted properly on its way into SQL.
    PackageManagementData data(collection, code, action);
    data.productFamily = "family";
    data.productName = "Product's name";
    data.productVersion = "2.0";
    data.buildIdentifier = "20261221";
    data.upgradedCodes = upgrades;
    data.conflictingCodes = conflicts;
    return data;
  }

  // Owned by the fixture: opened in SetUp, closed in TearDown, and lent to the functions under
  // test.
  vuskiSession* session_ = nullptr;
};

TEST_F(VUSKQueryUtilitiesTest, EffectiveCodeFollowsOneUpgradeStep) {
  Pair("X", "Y");
  Pair("Y", "Z");
  struct Case {
    const char* name;
    std::string original;
    bool result;
    std::string effective;
  } cases[] = {
      {"upgraded once", "X", true, "Y"},  // not Z: the chain is not followed
      {"upgraded by the newest", "Y", true, "Z"}, {"the newest itself", "Z", true, "Z"},
      {"never upgraded", "Q", true, "Q"},         {"empty code", "", false, ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand to prove that the output is always overwritten. For the empty code the
    // call returns false and still clears it. The later tests preload their outputs for the same
    // reason.
    std::string effective = "stale";
    EXPECT_EQ(c.result, GetEffectiveVeltoCodeFromOriginal(session_, c.original, effective))
        << c.name;
    EXPECT_EQ(c.effective, effective) << c.name;
  }

  // The map is replaced, not added to, so the stale entry has to disappear.
  std::map<std::string, std::string> upgrades{{"stale", "entry"}};
  ASSERT_TRUE(GetUpgradedPayloadsMap(session_, upgrades));
  EXPECT_EQ((std::map<std::string, std::string>{{"X", "Y"}, {"Y", "Z"}}), upgrades);
}

// Finding no row is a valid answer here, not a failure: the code is then its own effective code
// and the map is empty.
TEST_F(VUSKQueryUtilitiesTest, NoUpgradePairsMeansEveryCodeIsItsOwn) {
  std::string effective;
  EXPECT_TRUE(GetEffectiveVeltoCodeFromOriginal(session_, "A", effective));
  EXPECT_EQ("A", effective);
  std::map<std::string, std::string> upgrades{{"stale", "entry"}};
  EXPECT_TRUE(GetUpgradedPayloadsMap(session_, upgrades));
  EXPECT_TRUE(upgrades.empty());
}

// The schema allows one upgrade per original; a file whose table lost its key
// can hold two, and then the lookups must not pick one silently.
TEST_F(VUSKQueryUtilitiesTest, TwoUpgradesOfOneOriginalAreReported) {
  // The table is rebuilt without its key because the original one would refuse the second pair for
  // X.
  ASSERT_EQ(kVuskStatusSuccess, session_->store->queryNR("DROP TABLE upgraded_payloads"));
  ASSERT_EQ(kVuskStatusSuccess,
            session_->store->queryNR("CREATE TABLE upgraded_payloads (payloadIDOriginal TEXT, "
                                     "payloadIDUpgraded TEXT)"));
  Pair("X", "Y");
  Pair("X", "W");
  std::string effective;
  // The return value alone reports the doubt: the output still holds W, from the pair inserted
  // later. The map lookup below succeeds instead and keeps Y, from the pair inserted first.
  EXPECT_FALSE(GetEffectiveVeltoCodeFromOriginal(session_, "X", effective));
  EXPECT_EQ("W", effective);
  std::map<std::string, std::string> upgrades;
  ASSERT_TRUE(GetUpgradedPayloadsMap(session_, upgrades));
  EXPECT_EQ((std::map<std::string, std::string>{{"X", "Y"}}), upgrades);
}

// The lookup goes from an effective code back to the code under which a collection holds the
// payload.
TEST_F(VUSKQueryUtilitiesTest, SessionCodeIsTheCodeTheCollectionHolds) {
  Collection("K", "O");
  Payload("K", "O");
  Collection("K2", "N");
  Payload("K2", "N", {}, {"O"});  // O is installed, so N's install records O as upgraded by N
  // The cases below rest on this pair, so the test stops if the fixture did not produce it.
  ASSERT_EQ("O|N;", Pairs());

  // K holds O, and O was upgraded by N, so asking K for N gives "O". The search only goes back
  // from upgrader to original: K2 holds N, yet asking it for O finds nothing. An empty collection
  // or code returns true with an empty answer, so true does not by itself mean that a code was
  // found.
  struct Case {
    const char* name;
    std::string collection;
    std::string effective;
    bool result;
    std::string sessionCode;
  } cases[] = {
      {"held under the original", "K", "N", true, "O"},
      {"held under its own code", "K2", "N", true, "N"},
      {"the original itself", "K", "O", true, "O"},
      {"not held", "K2", "O", false, ""},
      {"unknown collection", "K9", "N", false, ""},
      {"no collection", "", "N", true, ""},
      {"no code", "K", "", true, ""},
  };
  for (const Case& c : cases) {
    std::string sessionCode = "stale";
    EXPECT_EQ(c.result,
              GetSessionVeltoCodeFromEffective(session_, c.collection, c.effective, sessionCode))
        << c.name;
    EXPECT_EQ(c.sessionCode, sessionCode) << c.name;
  }
}

TEST_F(VUSKQueryUtilitiesTest, UpgradersAndInstallingCollections) {
  Collection("K1", "O");
  Payload("K1", "O");
  Collection("K2", "N");
  Payload("K2", "N", {}, {"O"});
  Collection("K3", "L");
  Payload("K3", "L", {}, {"O"}, /*installed=*/false);  // declares, but is not installed
  Collection("K4", "M");
  Payload("K4", "M", {}, {"Z"});

  // O has only N as upgrader, because L declares the upgrade without being installed. N counts as
  // installed in K1 as well as K2, since K1 holds its original, but O does not gain K2 in return.
  // M is listed for Z although Z was never recorded, so the declaration is enough. The two lookups
  // differ on an empty code: the first returns true with an empty set, the second false.
  struct Case {
    const char* name;
    std::string code;
    Codes upgraders;
    bool collectionsResult;
    Codes collections;
  } cases[] = {
      {"upgraded original", "O", {"N"}, true, {"K1"}},
      {"upgrader holds its original's collections", "N", {}, true, {"K1", "K2"}},
      {"recorded but not installed", "L", {}, true, {}},
      {"upgrade of a code never recorded", "Z", {"M"}, true, {}},
      {"empty code", "", {}, false, {}},
  };
  for (const Case& c : cases) {
    Codes upgraders{"stale"};
    EXPECT_TRUE(GetAllInstalledPayloadsThatUpgradePackage(session_, c.code, upgraders)) << c.name;
    EXPECT_EQ(c.upgraders, upgraders) << c.name;
    Codes collections{"stale"};
    EXPECT_EQ(c.collectionsResult,
              GetInstallingCollectionsFromVeltoCode(session_, c.code, collections))
        << c.name;
    EXPECT_EQ(c.collections, collections) << c.name;
  }
}

// A read that fails is no answer: the lookup says so instead of reporting
// that nothing upgrades the code.
TEST_F(VUSKQueryUtilitiesTest, UpgraderLookupFailsWhenItsReadsFail) {
  Collection("K2", "N");
  Payload("K2", "N", {}, {"O"});
  // Renaming a table makes the reads from it fail while keeping its rows. The lookup depends on
  // both of these tables, so each is hidden in turn.
  for (const char* table : {"nolt_payload_constraint", "nolt_collection_payload"}) {
    SCOPED_TRACE(table);
    // The statement is passed through "%s" so that it is not itself read as a format string.
    ASSERT_EQ(kVuskStatusSuccess,
              session_->store->queryNR(
                  "%s", ("ALTER TABLE " + std::string(table) + " RENAME TO hidden").c_str()));
    Codes upgraders{"stale"};
    EXPECT_FALSE(GetAllInstalledPayloadsThatUpgradePackage(session_, "O", upgraders));
    EXPECT_TRUE(upgraders.empty());
    ASSERT_EQ(kVuskStatusSuccess,
              session_->store->queryNR(
                  "%s", ("ALTER TABLE hidden RENAME TO " + std::string(table)).c_str()));
    // With the name restored the same call succeeds, which shows that the hidden table alone
    // caused the failure.
    EXPECT_TRUE(GetAllInstalledPayloadsThatUpgradePackage(session_, "O", upgraders));
    EXPECT_EQ(Codes{"N"}, upgraders);
  }
}

// O drives K1, which also holds P (nowhere else) and Q (also in K2); R is an
// original that S upgraded, installed in K1 too.
class UpgradeFixture : public VUSKQueryUtilitiesTest {
 protected:
  // The base has to run first, because it opens the session that the helpers below write to.
  void SetUp() override {
    VUSKQueryUtilitiesTest::SetUp();
    Collection("K1", "O");
    Payload("K1", "O");
    Payload("K1", "P");
    Payload("K1", "Q");
    Collection("K2", "D");
    Payload("K2", "D");
    Payload("K2", "Q");
  }
};

TEST_F(UpgradeFixture, PayloadsToBePhysicallyUpgraded) {
  // R must be installed before S, so that installing S records R as upgraded by S.
  Payload("K1", "R");
  Collection("K3", "S");
  Payload("K3", "S", {}, {"R"});
  ASSERT_EQ("R|S;", Pairs());

  // Upgrading O ends K1, which O drives. Of K1's payloads O, P, Q and R, Q is still held by K2 and
  // R stands in for S, which leaves O and P. With D upgraded as well, K2 ends too, so Q has no
  // holder left and joins the list, while the unknown Z adds nothing. P drives no collection, so
  // upgrading it affects P alone.
  struct Case {
    const char* name;
    Codes upgraded;
    Codes payloads;
    Codes collections;
  } cases[] = {
      {"nothing upgraded", {}, {}, {}},
      // R lives on as S's original, Q in K2.
      {"driver of a collection", {"O"}, {"O", "P"}, {"K1"}},
      {"a payload that drives nothing", {"P"}, {"P"}, {}},
      {"a payload another already upgraded", {"R"}, {}, {}},
      {"a code never installed", {"Z"}, {}, {}},
      {"several codes", {"O", "D", "Z"}, {"D", "O", "P", "Q"}, {"K1", "K2"}},
  };
  for (const Case& c : cases) {
    Codes payloads{"stale"};
    Codes collections{"stale"};
    EXPECT_TRUE(GetAllPayloadsToBePhysicallyUpgraded(session_, c.upgraded, payloads, collections))
        << c.name;
    EXPECT_EQ(c.payloads, payloads) << c.name;
    EXPECT_EQ(c.collections, collections) << c.name;
  }
}

TEST_F(UpgradeFixture, InstallingAnUpgradeRetiresTheCollectionItsOriginalDrives) {
  Payload("K1", "H");
  // A link that is not installed is still a link, and it is enough to keep H's record once K1 is
  // gone.
  Payload("K2", "H", {}, {}, /*installed=*/false);  // K2 holds H without installing it
  // The step links N to K3 but does not create K3, so the collection has to be recorded
  // beforehand.
  Collection("K3", "N");
  PackageManagementOperationResult result;
  // One call first retires what O drives and then records N, links it to K3 and marks it
  // installed. The order shows in the pairs: had O still been installed when N was marked, an O|N
  // pair would have been written.
  ASSERT_TRUE(DoVUSKPackageManagementOperations(session_, Record("K3", "N", kActionInstall, {"O"}),
                                                result));
  EXPECT_EQ(kVuskStatusSuccess, result.status);
  EXPECT_TRUE(result.blockingPayloads.empty());

  EXPECT_EQ("K2|D;K3|N;", Collections());     // K1 is gone
  EXPECT_EQ("D;H;N;Q;", RecordedPayloads());  // O and P went with it; K2 holds H and Q
  EXPECT_EQ("K2|D|2;K2|H|0;K2|Q|2;K3|N|2;", Links());
  EXPECT_EQ("", Pairs());  // O was retired before N was marked, so N stands in for nothing
  // N's record is new, so its row holds the values from the operation's data, with the apostrophe
  // intact.
  EXPECT_EQ("N|family|Product's name|2.0|20261221;",
            Rows("SELECT * FROM nolt_payload WHERE payloadID = 'N'"));
  // The declaration that N upgrades O stays on record although O itself is gone.
  EXPECT_EQ("N|O|1;", Rows("SELECT * FROM nolt_payload_constraint WHERE payloadID = 'N'"));
}

// The step fails after retiring K1: the retirement is only pending, and
// nothing is committed behind the caller's back.
TEST_F(UpgradeFixture, AFailedInstallLeavesItsPartialWorkToTheCallersRollback) {
  // Makes the fixture's state the point that the rollback returns to. Without this commit the
  // rollback would also discard K1, K2 and their payloads.
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionCommit(session_));
  const std::string before = Snapshot();

  PackageManagementOperationResult result;
  // "K9" is not recorded: the database refuses the link.
  EXPECT_FALSE(DoVUSKPackageManagementOperations(session_, Record("K9", "N", kActionInstall, {"O"}),
                                                 result));
  // The status does not report this failure; only the returned false does.
  EXPECT_EQ(kVuskStatusSuccess, result.status);
  EXPECT_EQ("K2|D;", Collections());  // the retirement is pending in the session

  ASSERT_EQ(kVuskStatusSuccess, vuskSessionRollback(session_));
  EXPECT_EQ(before, Snapshot());
}

// Covers the three kinds of step in one session: recording a collection, installing a payload that
// upgrades another, and removing a payload. K3 has to come first so that N can be linked to it.
TEST_F(UpgradeFixture, SuccessfulStepsStayUncommitted) {
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionCommit(session_));
  const std::string before = Snapshot();
  PackageManagementOperationResult result;
  PackageManagementData collection("K3", kActionInstall);
  collection.collectionDriverCode = "N";
  ASSERT_TRUE(DoVUSKPackageManagementOperations(session_, collection, result));
  ASSERT_TRUE(DoVUSKPackageManagementOperations(session_, Record("K3", "N", kActionInstall, {"O"}),
                                                result));
  ASSERT_TRUE(
      DoVUSKPackageManagementOperations(session_, Record("K2", "Q", kActionRemove), result));
  // Proves that the steps wrote something; otherwise the comparison after the rollback would pass
  // even if they had done nothing.
  ASSERT_NE(before, Snapshot());
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionRollback(session_));
  EXPECT_EQ(before, Snapshot());
}

TEST_F(UpgradeFixture, InstallingWhatTheCollectionHoldsChangesNothing) {
  // An old link time shows whether the link was written again.
  ASSERT_EQ(kVuskStatusSuccess,
            session_->store->queryNR("UPDATE nolt_collection_payload SET tsInstalled = 1"));
  for (auto action : {kActionInstall, kActionRepair}) {
    const std::string before = Snapshot();
    PackageManagementOperationResult result;
    // Leftovers from an earlier call: the operation must reset both fields even when it has
    // nothing to do.
    result.status = kVuskStatusConstraint;
    result.blockingPayloads = {"stale"};
    EXPECT_TRUE(DoVUSKPackageManagementOperations(session_, Record("K1", "P", action), result));
    EXPECT_EQ(kVuskStatusSuccess, result.status);
    EXPECT_TRUE(result.blockingPayloads.empty());
    // The record passed in carries version 2.0 while the stored one says 1.0, so equal snapshots
    // also show that a payload already held is not updated, not even by a repair.
    EXPECT_EQ(before, Snapshot());
  }
}

TEST_F(UpgradeFixture, ADriverThatAnInstalledPayloadUpgradesIsBlocked) {
  Collection("K3", "N");
  Payload("K3", "N", {}, {"D"});  // D is installed: D is now upgraded by N
  Collection("K4", "D");
  const std::string before = Snapshot();

  PackageManagementOperationResult result;
  // N is installed and upgrades D, so K4 cannot install D as its driver, and the result names N as
  // the reason. The refusal comes before any write, which is why the snapshot matches without a
  // rollback.
  EXPECT_FALSE(
      DoVUSKPackageManagementOperations(session_, Record("K4", "D", kActionInstall), result));
  EXPECT_EQ(Codes{"N"}, result.blockingPayloads);
  EXPECT_EQ(before, Snapshot());
}

TEST_F(UpgradeFixture, InstallingMarksARecordedPayloadInstalledInAnotherCollection) {
  // K3 names D as its driver, but only the payload in the operation gets linked. The links below
  // therefore gain K3|P|2 and no row for D in K3.
  Collection("K3", "D");
  PackageManagementOperationResult result;
  EXPECT_TRUE(
      DoVUSKPackageManagementOperations(session_, Record("K3", "P", kActionInstall), result));
  EXPECT_EQ(kVuskStatusSuccess, result.status);
  EXPECT_EQ("K1|O|2;K1|P|2;K1|Q|2;K2|D|2;K2|Q|2;K3|P|2;", Links());
  // The existing record is kept as it was.
  EXPECT_EQ("P|family|name|1.0|build;", Rows("SELECT * FROM nolt_payload WHERE payloadID = 'P'"));
}

TEST_F(VUSKQueryUtilitiesTest, FailedInstallsNameWhatStandsInTheWay) {
  Collection("K", "B");
  Payload("K", "B", {"A"});  // B declares a conflict with A
  Payload("K", "C");
  Payload("K", "E", {}, {}, /*installed=*/false);

  // Conflicts count in both directions, but only against installed payloads. F declares conflicts
  // with C and E, and E is merely linked, so only C blocks it. A is blocked by B, which declares
  // the conflict, and by C too once A's own record names it. The last two cases fail for other
  // reasons, so they must leave the blocking set empty.
  struct Case {
    const char* name;
    PackageManagementData data;
    Codes blocking;
  } cases[] = {
      {"conflict declared by the installed payload", Record("K", "A", kActionInstall), {"B"}},
      {"conflict declared by the new payload",
       Record("K", "F", kActionInstall, {}, {"C", "E"}),
       {"C"}},
      {"conflicts both ways", Record("K", "A", kActionRepair, {}, {"C"}), {"B", "C"}},
      {"a collection that is not recorded", Record("K9", "G", kActionInstall), {}},
      {"no build identifier",
       [] {
         PackageManagementData data = Record("K", "G", kActionInstall);
         data.buildIdentifier.clear();
         return data;
       }(),
       {}},
  };
  // Each case ends in a rollback, and this commit is the state that it returns to.
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionCommit(session_));
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    PackageManagementOperationResult result;
    EXPECT_FALSE(DoVUSKPackageManagementOperations(session_, c.data, result)) << c.name;
    EXPECT_EQ(kVuskStatusSuccess, result.status) << c.name;
    EXPECT_EQ(c.blocking, result.blockingPayloads) << c.name;
    vuskInstallState state = -1;
    // Read before the rollback, so it shows what the failed step itself left behind.
    vuskGetInstallState(session_, c.data.collectionID.c_str(), c.data.payloadCode.c_str(), &state);
    EXPECT_EQ(kVuskInstallStateNotInstalled, state) << c.name;
    // What the step wrote before it failed is the caller's to roll back.
    ASSERT_EQ(kVuskStatusSuccess, vuskSessionRollback(session_));
    EXPECT_EQ(before, Snapshot()) << c.name;
  }
}

TEST_F(VUSKQueryUtilitiesTest, RemovingPayloads) {
  Collection("K1", "A");
  Payload("K1", "A");
  Payload("K1", "B");
  Collection("K2", "B");
  Payload("K2", "B");

  // The same result is reused for all the removals, so each call also has to replace what the
  // previous one reported.
  PackageManagementOperationResult result;
  ASSERT_TRUE(
      DoVUSKPackageManagementOperations(session_, Record("K1", "B", kActionRemove), result));
  EXPECT_EQ(kVuskStatusSuccess, result.status);
  EXPECT_EQ("B", result.sessionCode);
  EXPECT_EQ("A;B;", RecordedPayloads());  // K2 still holds B
  // While K2 holds B, removing it from K1 only sets the link's state to 0 and keeps the row.
  EXPECT_EQ("K1|A|2;K1|B|0;K2|B|2;", Links());

  ASSERT_TRUE(
      DoVUSKPackageManagementOperations(session_, Record("K2", "B", kActionRemove), result));
  EXPECT_EQ(kVuskStatusSuccess, result.status);
  EXPECT_EQ("B", result.sessionCode);
  EXPECT_EQ("A;", RecordedPayloads());  // its only collection let it go
  // Once no collection has B installed, its record goes and takes both links with it, including
  // the one that was left at 0.
  EXPECT_EQ("K1|A|2;", Links());

  // Nothing found: the collection does not hold the payload.
  const std::string before = Snapshot();
  EXPECT_FALSE(
      DoVUSKPackageManagementOperations(session_, Record("K2", "A", kActionRemove), result));
  // Cleared by the failed call: it held "B" from the removal before.
  EXPECT_EQ("", result.sessionCode);
  EXPECT_EQ(before, Snapshot());
  // An empty code is refused for a removal, although the lookup of the session code returns true
  // for it.
  EXPECT_FALSE(
      DoVUSKPackageManagementOperations(session_, Record("K1", "", kActionRemove), result));
}

TEST_F(VUSKQueryUtilitiesTest, RemovingAPayloadHeldUnderItsOriginalRemovesBothRecords) {
  Collection("K1", "D");
  Payload("K1", "D");
  Payload("K1", "O");
  Collection("K2", "N");
  Payload("K2", "N", {}, {"O"});  // O stays installed in K1, upgraded by N
  // Leaves N recorded but installed nowhere, so that only O in K1 still stands for it. The pair
  // has to survive this change, as the next line checks.
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(session_, "K2", "N", 0));
  ASSERT_EQ("O|N;", Pairs());

  PackageManagementOperationResult result;
  // K1 holds no N, so the request is carried out on O, the code K1 does hold, and sessionCode
  // reports that. With O gone nothing installed stands for N either, so both records, their links
  // and the pair disappear.
  ASSERT_TRUE(
      DoVUSKPackageManagementOperations(session_, Record("K1", "N", kActionRemove), result));
  EXPECT_EQ(kVuskStatusSuccess, result.status);
  EXPECT_EQ("O", result.sessionCode);
  EXPECT_EQ("D;", RecordedPayloads());
  EXPECT_EQ("K1|D|2;", Links());
  EXPECT_EQ("", Pairs());
}

TEST_F(VUSKQueryUtilitiesTest, RecordingCollections) {
  struct Case {
    const char* name;
    PayloadOperationConstants::InstallAction action;
    std::string driver;
    std::string rows;
  } cases[] = {
      {"install", kActionInstall, "A", "K|A;"},
      {"repair changes the driver", kActionRepair, "B", "K|B;"},
      {"no driver is recorded as an empty text", kActionInstall, "", "K|;"},
  };
  // The cases share one session and one collection ID. Each expects a single row, so recording K
  // again has to replace its driver rather than add a row.
  for (const Case& c : cases) {
    PackageManagementData data("K", c.action);
    data.collectionDriverCode = c.driver;
    PackageManagementOperationResult result;
    EXPECT_TRUE(DoVUSKPackageManagementOperations(session_, data, result)) << c.name;
    EXPECT_EQ(kVuskStatusSuccess, result.status) << c.name;
    EXPECT_EQ(c.rows, Collections()) << c.name;
  }

  // The status, not the answer, tells that nothing was recorded.
  PackageManagementOperationResult result;
  // The reverse of a failed payload install, where the call returns false and the status stays at
  // success. A caller that records collections has to read the status.
  EXPECT_TRUE(DoVUSKPackageManagementOperations(session_, PackageManagementData("", kActionInstall),
                                                result));
  EXPECT_EQ(kVuskStatusInvalidArgument, result.status);
}

TEST_F(VUSKQueryUtilitiesTest, RemovingACollectionThatStillHoldsPayloads) {
  Collection("K1", "O");
  Payload("K1", "O");
  Payload("K1", "P");
  Collection("K2", "N");
  Payload("K2", "N", {}, {"O"});  // K1 now holds N's original

  PackageManagementOperationResult result;
  const std::string before = Snapshot();
  EXPECT_TRUE(DoVUSKPackageManagementOperations(
      session_, PackageManagementData("K1", kActionRemove), result));
  EXPECT_EQ(kVuskStatusConstraint, result.status);  // refused while payloads are installed
  // The remaining payloads are named by their effective codes: K1 holds O and P, and O was
  // upgraded by N, so the set reads N and P.
  EXPECT_EQ((Codes{"N", "P"}), result.remainingPayloads);
  EXPECT_EQ(before, Snapshot());

  // The links themselves stay, with state 0; what blocks the removal is an installed payload, not
  // a link.
  for (const char* code : {"O", "P"}) {
    ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(session_, "K1", code, 0));
  }
  EXPECT_TRUE(DoVUSKPackageManagementOperations(
      session_, PackageManagementData("K1", kActionRemove), result));
  EXPECT_EQ(kVuskStatusSuccess, result.status);
  // Empty again although the same result held N and P from the refused attempt.
  EXPECT_TRUE(result.remainingPayloads.empty());
  EXPECT_EQ("K2|N;", Collections());
}

TEST_F(VUSKQueryUtilitiesTest, UnknownActionsAreRefused) {
  Collection("K", "A");
  Payload("K", "A");
  // One past kActionRemove, which is 2, so it matches no action. Both the collection and the
  // payload form of a record must refuse it without writing.
  const auto unknown = static_cast<PayloadOperationConstants::InstallAction>(3);
  const std::string before = Snapshot();
  PackageManagementOperationResult result;
  EXPECT_FALSE(
      DoVUSKPackageManagementOperations(session_, PackageManagementData("K", unknown), result));
  EXPECT_FALSE(DoVUSKPackageManagementOperations(session_, Record("K", "A", unknown), result));
  EXPECT_EQ(before, Snapshot());
}

// Needs no session, so it does not use the fixture. Leaving out the payload code in the
// constructor is what makes a record describe a collection.
TEST(PackageManagementRecords, FormsAndClearing) {
  PackageManagementData payload("K", "A", kActionRepair);
  EXPECT_EQ("K", payload.collectionID);
  EXPECT_EQ("A", payload.payloadCode);
  EXPECT_EQ(kActionRepair, payload.action);
  EXPECT_FALSE(payload.isCollectionRecord);
  PackageManagementData collection("K", kActionRemove);
  EXPECT_EQ("", collection.payloadCode);
  EXPECT_TRUE(collection.isCollectionRecord);
  EXPECT_EQ("", collection.collectionDriverCode);
  // Pins the numeric values of the actions. The test of unknown actions relies on 3 being unused.
  EXPECT_EQ(0, static_cast<int>(kActionInstall));
  EXPECT_EQ(1, static_cast<int>(kActionRepair));
  EXPECT_EQ(2, static_cast<int>(kActionRemove));
}

}  // namespace
