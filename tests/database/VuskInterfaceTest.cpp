/*
 * Runs the store's C-style calls against real SQLite files and checks both the returned statuses
 * and the rows left behind. The fixture opens one session per test, and its helpers record a
 * payload with its collection link, mark links installed and turn null-terminated lists into
 * vectors that compare easily. Throughout, install state 0 means recorded but not installed, 2
 * means installed, and 4 as a filter matches links whatever their state. Changes stay in the
 * session's transaction until a commit, so tests that look at the file through a second
 * connection, or that roll back, commit first. The last two tests repeat part of this on the
 * configuration store, where sessions are opened by other calls.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"
#include "database/VuskiDataStore.h"

using dbtest::SessionGuard;
using dbtest::Sqlite;

namespace {

// Copies a null-terminated list into owned strings, so the result does not depend on how long the
// session keeps the list. A null list and a list holding just the terminator both give an empty
// vector.
std::vector<std::string> Strings(char const** list) {
  std::vector<std::string> out;
  for (; list && *list; ++list) out.push_back(*list);
  return out;
}

// Takes its argument by value so it can sort a copy. Tests use it where the order of a listing is
// not part of what they check.
std::vector<std::string> Sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

using Names = std::vector<std::string>;

// A fixture object is built anew for each test, so the session it holds is never shared between
// tests.
class VuskInterface : public testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so tests may use the session without
  // checking that it opened.
  void SetUp() override { ASSERT_EQ(kVuskStatusSuccess, vuskOpenSession(session_.out())); }

  vuskiSession* s() { return session_.get(); }

  // Records a payload in a collection (recording the collection first).
  void Record(const char* collection, const char* payload, char const* const* conflicts = nullptr,
              char const* const* upgrades = nullptr) {
    // The payload is also passed as the collection's driver, so recording a second payload in the
    // same collection makes that one the driver. ASSERT in a helper leaves only the helper: the
    // calling test carries on after a failure here.
    ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(s(), collection, payload));
    ASSERT_EQ(kVuskStatusSuccess, vuskAddPayload(s(), collection, payload, "family", "name", "1.0",
                                                 "sig", conflicts, upgrades));
  }
  void Install(const char* collection, const char* payload) {
    // State 2 is installed. Use this only where the change must succeed; tests that expect a
    // refusal call vuskSetInstallState themselves to see its status.
    ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s(), collection, payload, 2));
  }
  vuskInstallState StateOf(const char* collection, const char* payload) {
    // The status is dropped, and a missing link sets the state to 0, so a result of 0 alone does
    // not prove that the link exists. A result of -1 means the call left the output untouched.
    vuskInstallState state = -1;
    vuskGetInstallState(s(), collection, payload, &state);
    return state;
  }
  Names Upgrades() {
    char const** pairs = nullptr;
    vuskGetUpgradedPayloadsKeysAndValues(s(), &pairs);
    Names out;
    // The list alternates original and upgrade and ends at a null original, hence the step of two.
    // The pair A, B becomes "A>B", read as A upgraded by B.
    for (; pairs && pairs[0]; pairs += 2) out.push_back(std::string(pairs[0]) + ">" + pairs[1]);
    return Sorted(out);
  }
  Names Payloads(vuskInstallState state) {
    char const** list = nullptr;
    // The status is ignored: when nothing matches, the call reports not found but still hands back
    // an empty list, which becomes an empty vector.
    vuskGetPayloads(s(), state, &list);
    return Strings(list);
  }
  Names CollectionPayloads(vuskInstallState state, const char* collection) {
    char const** list = nullptr;
    vuskGetCollectionPayloads(s(), state, collection, &list);
    return Strings(list);
  }
  std::string PayloadData(const char* payload, int domain, const char* key) {
    char const* value = nullptr;
    vuskStatus status = vuskGetPayloadData(s(), payload, domain, key, &value);
    // A failure is turned into text such as "<8>", so one string comparison covers both the value
    // and the error, and a mismatch prints the status number.
    return status == kVuskStatusSuccess ? value : "<" + std::to_string(status) + ">";
  }

  SessionGuard session_;
};

// Checks that bad arguments are answered with the invalid-argument status, that output lists are
// still usable afterwards, and that no row or open transaction is left behind.
TEST_F(VuskInterface, MissingArgumentsAreRefusedBeforeAnythingRuns) {
  char const** list = nullptr;
  char const* value = nullptr;
  vuskInstallState state = 0;
  vuskCollection collection{};
  vuskPayload payload{};
  // The calls run while this array is being initialised, in the order written; the loop below only
  // compares the stored statuses. Nothing has been recorded at this point, so a call that got past
  // its argument check would have to answer from an empty store.
  struct Case {
    const char* name;
    vuskStatus status;
  } const cases[] = {
      {"collection without id", vuskAddCollection(s(), nullptr, "P")},
      {"collection without driver", vuskAddCollection(s(), "C", nullptr)},
      {"payload without family",
       vuskAddPayload(s(), "C", "P", nullptr, "n", "v", "s", nullptr, nullptr)},
      {"payload without signature",
       vuskAddPayload(s(), "C", "P", "f", "n", "v", nullptr, nullptr, nullptr)},
      {"payload without collection",
       vuskAddPayload(s(), nullptr, "P", "f", "n", "v", "s", nullptr, nullptr)},
      {"install state 1", vuskSetInstallState(s(), "C", "P", 1)},
      {"install state 3", vuskSetInstallState(s(), "C", "P", 3)},
      {"state without out", vuskGetInstallState(s(), "C", "P", nullptr)},
      {"payloads in state 5", vuskGetPayloads(s(), 5, &list)},
      {"payloads in state -1", vuskGetPayloads(s(), -1, &list)},
      {"collection payloads in state 5", vuskGetCollectionPayloads(s(), 5, "C", &list)},
      {"constraint type 3", vuskGetPayloadConstraint(s(), "P", 3, &list)},
      {"collections without out", vuskGetCollections(s(), nullptr)},
      {"collection record without out", vuskGetCollection(s(), "C", nullptr)},
      {"payload record without id", vuskGetPayload(s(), nullptr, &payload)},
      {"data without key", vuskSetCollectionData(s(), "C", 0, nullptr, "v")},
      {"data without owner", vuskGetPayloadData(s(), nullptr, 0, "k", &value)},
      {"domain data without subdomain", kdwSetDomainData(s(), 0, nullptr, "k", "v")},
      {"no session", vuskGetCollection(nullptr, "C", &collection)},
      {"no session for the state", vuskGetInstallState(nullptr, "C", "P", &state)},
  };
  for (const Case& test : cases) EXPECT_EQ(kVuskStatusInvalidArgument, test.status) << test.name;
  // Even a refused call leaves a list that can be walked.
  list = nullptr;
  // State 9 is outside the accepted filters. The list was reset to null just before, so a non-null
  // result must come from this very call.
  EXPECT_EQ(kVuskStatusInvalidArgument, vuskGetCollectionPayloads(s(), 9, "C", &list));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(nullptr, list[0]);
  // This reads the file through another connection, which cannot see uncommitted rows. The
  // autocommit check after it closes that gap: a nonzero result means the session has no
  // transaction open, so nothing is pending either.
  EXPECT_EQ("", Sqlite(dbtest::VuskFile(), "SELECT * FROM nolt_payload"));
  EXPECT_TRUE(sqlite3_get_autocommit(s()->store->db));
}

// Adding a collection twice updates the one record: the driver and the modification time change,
// while the installation time stays.
TEST_F(VuskInterface, ASecondAddOfACollectionChangesItsDriverAndModificationTime) {
  ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(s(), "C", "P1"));
  // Moves both times far into the past, so the effect of the second add shows without waiting for
  // the clock to advance.
  ASSERT_EQ(kVuskStatusSuccess,
            s()->store->queryNR("UPDATE nolt_collection SET tsInstalled = 5, tsModified = 5"));
  ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(s(), "C", "P2"));
  char const** ids = nullptr;
  ASSERT_EQ(kVuskStatusSuccess, vuskGetCollections(s(), &ids));
  EXPECT_EQ(Names{"C"}, Strings(ids));
  vuskCollection record{};
  ASSERT_EQ(kVuskStatusSuccess, vuskGetCollection(s(), "C", &record));
  EXPECT_STREQ("C", record.collectionID);
  EXPECT_STREQ("P2", record.collectionPayloadID);
  EXPECT_EQ(5, record.tsInstalled);
  // The bound only has to tell a current clock value from the 5 written above.
  EXPECT_GT(record.tsModified, 1000000000);
  EXPECT_EQ(kVuskStatusNotFound, vuskGetCollection(s(), "unknown", &record));
}

// Follows one payload from its first record through install and a second add, then tries links
// that do not exist.
TEST_F(VuskInterface, PayloadRecordsLinksAndStates) {
  Record("C1", "A");
  vuskPayload record{};
  ASSERT_EQ(kVuskStatusSuccess, vuskGetPayload(s(), "A", &record));
  EXPECT_STREQ("A", record.payloadID);
  EXPECT_STREQ("family", record.productFamily);
  EXPECT_STREQ("name", record.productName);
  EXPECT_STREQ("1.0", record.version);
  EXPECT_STREQ("sig", record.signature);
  EXPECT_EQ(kVuskStatusNotFound, vuskGetPayload(s(), "nobody", &record));

  // A fresh link starts as not installed; adding a payload never installs it by itself.
  EXPECT_EQ(0, StateOf("C1", "A"));
  Install("C1", "A");
  EXPECT_EQ(2, StateOf("C1", "A"));
  // Recording it again keeps the installed link.
  ASSERT_EQ(kVuskStatusSuccess,
            vuskAddPayload(s(), "C1", "A", "family", "renamed", "1.1", "sig", nullptr, nullptr));
  // The second add changed the name and version, yet the state must survive, or updating a record
  // would quietly mark the payload as uninstalled.
  EXPECT_EQ(2, StateOf("C1", "A"));

  // The odd starting value shows that the output is reset to 0 even when the link is not found.
  vuskInstallState state = 7;
  EXPECT_EQ(kVuskStatusNotFound, vuskGetInstallState(s(), "C1", "B", &state));
  EXPECT_EQ(0, state);

  // A link to an unrecorded collection is passed over by the add.
  EXPECT_EQ(kVuskStatusSuccess,
            vuskAddPayload(s(), "nowhere", "B", "f", "n", "v", "s", nullptr, nullptr));
  // The add reported success although the collection is unknown, so a caller learns that the link
  // was not made only by asking for it.
  EXPECT_EQ(kVuskStatusNotFound, vuskGetInstallState(s(), "nowhere", "B", &state));
}

// Three payloads in C1, with A also in C2, are given fixed times and states so that both the
// filter and the order have exact answers.
TEST_F(VuskInterface, ListingsFilterByStateAndOrderByLinkTime) {
  Record("C1", "A");
  Record("C1", "B");
  Record("C1", "D");
  Record("C2", "A");
  // Record makes the links moments apart, so their real times could tie. Here both links of A get
  // 30, B gets 10 and D gets 20, an order that is neither alphabetical nor the order of recording.
  ASSERT_EQ(kVuskStatusSuccess,
            s()->store->queryNR("UPDATE nolt_collection_payload SET tsInstalled = CASE payloadID "
                                "WHEN 'A' THEN 30 WHEN 'B' THEN 10 ELSE 20 END"));
  ASSERT_EQ(kVuskStatusSuccess,
            s()->store->queryNR("UPDATE nolt_collection_payload SET installState = 2 WHERE "
                                "payloadID != 'D'"));
  // D is the only link left in state 0, so the installed links of C1 are B at 10 and then A at 30.
  EXPECT_EQ((Names{"B", "A"}), CollectionPayloads(2, "C1"));
  EXPECT_EQ((Names{"D"}), CollectionPayloads(0, "C1"));
  EXPECT_EQ((Names{"A", "B", "D"}), Sorted(CollectionPayloads(4, "C1")));
  EXPECT_EQ((Names{"B", "A"}), Payloads(2));  // once each, however many links
  // With 4 the uninstalled D joins in between: B at 10, D at 20, A at 30.
  EXPECT_EQ((Names{"B", "D", "A"}), Payloads(4));
  // State 1 cannot be set but is accepted as a filter, where it simply matches nothing.
  EXPECT_EQ(Names{}, Payloads(1));

  char const** list = nullptr;
  EXPECT_EQ(kVuskStatusSuccess, vuskGetPayloadCollections(s(), 4, "A", &list));
  EXPECT_EQ((Names{"C1", "C2"}), Sorted(Strings(list)));
  // Both links of A are in state 2, so filtering by 0 finds none. The status is not found, and the
  // list is still a valid empty one.
  EXPECT_EQ(kVuskStatusNotFound, vuskGetPayloadCollections(s(), 0, "A", &list));
  EXPECT_EQ(nullptr, list[0]);
  EXPECT_EQ(kVuskStatusNotFound, vuskGetCollectionPayloads(s(), 3, "C1", &list));
}

// A conflict counts in both directions: it refuses the install whether the payload being installed
// declares it or the one already installed does.
TEST_F(VuskInterface, AConflictingInstalledPayloadRefusesTheInstall) {
  char const* const conflictsWithA[] = {"A", nullptr};
  // B declares the conflict; then A declares it with E.
  Record("C1", "A");
  // Relation lists are null-terminated arrays of payload ids. The ids need not be recorded yet: A
  // names E below before E has a record.
  Record("C2", "B", conflictsWithA);
  char const* const conflictsWithE[] = {"E", nullptr};
  Record("C3", "F", nullptr);
  ASSERT_EQ(kVuskStatusSuccess,
            vuskAddPayload(s(), "C1", "A", "f", "n", "v", "s", conflictsWithE, nullptr));
  Record("C4", "E");

  // Recorded but installed nowhere: no conflict.
  EXPECT_EQ(kVuskStatusSuccess, vuskSetInstallState(s(), "C1", "A", 2));
  // A has to be uninstalled again here, otherwise B, which conflicts with it, could not be
  // installed next.
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s(), "C1", "A", 0));

  Install("C2", "B");
  // A's own list names only E, so this refusal comes from the conflict that B declared.
  EXPECT_EQ(kVuskStatusInstallConflict, vuskSetInstallState(s(), "C1", "A", 2));
  EXPECT_EQ(0, StateOf("C1", "A"));
  // With B out of the way, E alone can cause the next refusal, and that one comes from A's own
  // list.
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s(), "C2", "B", 0));

  Install("C4", "E");
  EXPECT_EQ(kVuskStatusInstallConflict, vuskSetInstallState(s(), "C1", "A", 2));
  EXPECT_EQ(0, StateOf("C1", "A"));
  // Marking not installed is never refused.
  EXPECT_EQ(kVuskStatusSuccess, vuskSetInstallState(s(), "C1", "A", 0));
}

// An upgrade is recorded only when both payloads are installed, and that is also the moment when
// the original loses its data.
TEST_F(VuskInterface, InstallingAnUpgradeRecordsItAndDropsTheOriginalsData) {
  char const* const upgradesA[] = {"A", nullptr};
  Record("C1", "A");
  ASSERT_EQ(kVuskStatusSuccess, vuskSetPayloadData(s(), "A", 0, "k", "v"));
  Record("C2", "B", nullptr, upgradesA);
  char const** originals = nullptr;
  // Constraint type 1 holds the payloads that B upgrades, as given in the last argument of the
  // add.
  ASSERT_EQ(kVuskStatusSuccess, vuskGetPayloadConstraint(s(), "B", 1, &originals));
  EXPECT_EQ(Names{"A"}, Strings(originals));

  // A is not installed: nothing to record.
  Install("C2", "B");
  EXPECT_EQ(Names{}, Upgrades());
  // No upgrade was recorded, so the data of A has to be untouched.
  EXPECT_EQ("v", PayloadData("A", 0, "k"));

  // The relation is acted on when a payload changes to installed, so B is taken back to 0 and
  // installed again once A is there.
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s(), "C2", "B", 0));
  Install("C1", "A");
  Install("C2", "B");
  EXPECT_EQ(Names{"A>B"}, Upgrades());
  EXPECT_EQ("<8>", PayloadData("A", 0, "k"));

  char const** across = nullptr;
  // B itself is linked only to C2. C1 comes in through A, which B now stands for.
  ASSERT_EQ(kVuskStatusSuccess, vuskGetPayloadCollectionsAcrossUpgrades(s(), 2, "B", &across));
  EXPECT_EQ((Names{"C1", "C2"}), Sorted(Strings(across)));
  ASSERT_EQ(kVuskStatusSuccess, vuskGetPayloadCollectionsAcrossUpgrades(s(), 4, "B", &across));
  EXPECT_EQ((Names{"C1", "C2"}), Sorted(Strings(across)));
}

// The order is reversed: B is installed before A is even recorded, so the upgrade has to be found
// while A is being installed.
TEST_F(VuskInterface, AnOlderPayloadInstalledAfterItsUpgradeIsRecordedUnderIt) {
  char const* const upgradesA[] = {"A", nullptr};
  Record("C2", "B", nullptr, upgradesA);
  Install("C2", "B");
  Record("C1", "A");
  Install("C1", "A");
  EXPECT_EQ(Names{"A>B"}, Upgrades());
}

// C declares only B as its original. Installing it must also move A's existing entry from B to C,
// so that a lookup never needs more than one step.
TEST_F(VuskInterface, AnUpgradeChainPointsAtTheNewestInstalledPayload) {
  char const* const upgradesA[] = {"A", nullptr};
  char const* const upgradesB[] = {"B", nullptr};
  Record("C1", "A");
  Install("C1", "A");
  Record("C2", "B", nullptr, upgradesA);
  Install("C2", "B");
  ASSERT_EQ(Names{"A>B"}, Upgrades());
  Record("C3", "C", nullptr, upgradesB);
  Install("C3", "C");
  EXPECT_EQ((Names{"A>C", "B>C"}), Upgrades());
}

// Removal is refused while a link of the collection is installed. Once it goes through, the
// collection's data and links go too, along with payloads that nothing else refers to.
TEST_F(VuskInterface, RemovingACollectionNeedsItsPayloadsUninstalled) {
  char const* const upgradesX[] = {"X", nullptr};
  Record("C1", "A");       // only in C1: goes with it
  Record("C1", "Shared");  // also in C2: stays
  Record("C2", "Shared");
  Record("C0", "X");
  Install("C0", "X");
  Record("C1", "U", nullptr, upgradesX);  // upgraded X: stays
  Install("C1", "U");
  ASSERT_EQ(kVuskStatusSuccess, vuskSetCollectionData(s(), "C1", 0, "k", "v"));
  Install("C1", "A");
  // Commits the setup, so that the rollback after the refused removal undoes only that attempt and
  // not the records above.
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionCommit(s()));

  EXPECT_EQ(kVuskStatusConstraint, vuskRemoveCollection(s(), "C1"));
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionRollback(s()));
  // Both installed links of C1 have to be reset. X in C0 may stay installed, since it belongs to
  // another collection.
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s(), "C1", "A", 0));
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s(), "C1", "U", 0));
  ASSERT_EQ(kVuskStatusSuccess, vuskRemoveCollection(s(), "C1"));

  vuskCollection record{};
  EXPECT_EQ(kVuskStatusNotFound, vuskGetCollection(s(), "C1", &record));
  EXPECT_EQ(Names{}, CollectionPayloads(4, "C1"));
  char const* value = nullptr;
  EXPECT_EQ(kVuskStatusNotFound, vuskGetCollectionData(s(), "C1", 0, "k", &value));
  vuskPayload payload{};
  EXPECT_EQ(kVuskStatusNotFound, vuskGetPayload(s(), "A", &payload));
  EXPECT_EQ(kVuskStatusSuccess, vuskGetPayload(s(), "Shared", &payload));
  // U has lost its only link but is still named as the upgrade of X, which is what keeps its
  // record.
  EXPECT_EQ(kVuskStatusSuccess, vuskGetPayload(s(), "U", &payload));
  // A collection without links goes at once.
  ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(s(), "Empty", "none"));
  EXPECT_EQ(kVuskStatusSuccess, vuskRemoveCollection(s(), "Empty"));
}

// Removing B also removes A, which it upgraded, with the links, relations, data and upgrade entry
// of both.
TEST_F(VuskInterface, RemovingAnUpgradeRemovesThePayloadsItStoodFor) {
  char const* const upgradesA[] = {"A", nullptr};
  char const* const conflicts[] = {"Z", nullptr};
  Record("C1", "A");
  Install("C1", "A");
  Record("C2", "B", conflicts, upgradesA);
  Install("C2", "B");
  ASSERT_EQ(kVuskStatusSuccess, vuskSetPayloadData(s(), "B", 5, "k", "v"));
  ASSERT_EQ(Names{"A>B"}, Upgrades());
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionCommit(s()));

  // Refused because B is still installed; the test then uninstalls A as well before trying again.
  EXPECT_EQ(kVuskStatusConstraint, vuskRemovePayload(s(), "B"));
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionRollback(s()));
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s(), "C1", "A", 0));
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s(), "C2", "B", 0));
  ASSERT_EQ(kVuskStatusSuccess, vuskRemovePayload(s(), "B"));
  // The counts below are read through another connection, which sees the removal only after this
  // commit.
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionCommit(s()));
  // The counts are, in order, payloads, links, relations, payload data and upgrades. The relations
  // had been the conflict with Z and the upgrade of A, both declared by B.
  EXPECT_EQ(
      "0|0|0|0|0",
      Sqlite(dbtest::VuskFile(),
             "SELECT (SELECT count(*) FROM nolt_payload), (SELECT count(*) FROM "
             "nolt_collection_payload), (SELECT count(*) FROM nolt_payload_constraint), "
             "(SELECT count(*) FROM payload_data), (SELECT count(*) FROM upgraded_payloads)"));
}

// Relations of one payload are kept apart by type, so removing those of type 2 must not touch type
// 0.
TEST_F(VuskInterface, RelationsCanBeAddedAndRemovedOneOrAllAtATime) {
  Record("C1", "A");
  // X, Y and Z are never recorded as payloads: only the payload that owns the relation has to
  // exist, as the refusal for "unknown" below shows.
  for (const char* other : {"X", "Y", "Z"})
    ASSERT_EQ(kVuskStatusSuccess, vuskAddPayloadConstraint(s(), "A", 2, other));
  ASSERT_EQ(kVuskStatusSuccess, vuskAddPayloadConstraint(s(), "A", 0, "X"));
  EXPECT_EQ(kVuskStatusConstraint, vuskAddPayloadConstraint(s(), "unknown", 0, "X"));
  char const** list = nullptr;
  ASSERT_EQ(kVuskStatusSuccess, vuskRemovePayloadConstraint(s(), "A", 2, "Y"));
  ASSERT_EQ(kVuskStatusSuccess, vuskGetPayloadConstraint(s(), "A", 2, &list));
  EXPECT_EQ((Names{"X", "Z"}), Sorted(Strings(list)));
  // A null id stands for all relations of the given type. X and Z go here, while X under type 0
  // remains.
  ASSERT_EQ(kVuskStatusSuccess, vuskRemovePayloadConstraint(s(), "A", 2, nullptr));
  EXPECT_EQ(kVuskStatusNotFound, vuskGetPayloadConstraint(s(), "A", 2, &list));
  ASSERT_EQ(kVuskStatusSuccess, vuskGetPayloadConstraint(s(), "A", 0, &list));
  EXPECT_EQ(Names{"X"}, Strings(list));
}

// Collection data and payload data have matching call signatures, so one body checks both sets.
TEST_F(VuskInterface, KeyValueDataPerCollectionAndPayloadAndDomain) {
  Record("C1", "A");
  // One row holds the functions for one kind of owner and the id of a recorded owner. A new kind
  // of data with the same signatures can be covered by adding a row.
  struct Owner {
    const char* name;
    vuskStatus (*set)(vuskiSession*, char const*, vuskDomain, char const*, char const*);
    vuskStatus (*get)(vuskiSession*, char const*, vuskDomain, char const*, char const**);
    vuskStatus (*remove)(vuskiSession*, char const*, vuskDomain, char const*);
    vuskStatus (*removeDomain)(vuskiSession*, char const*, vuskDomain);
    vuskStatus (*keys)(vuskiSession*, char const*, vuskDomain, char const***);
    vuskStatus (*pairs)(vuskiSession*, char const*, vuskDomain, char const***);
    const char* id;
  } const owners[] = {
      {"collection", vuskSetCollectionData, vuskGetCollectionData, vuskRemoveCollectionData,
       vuskRemoveCollectionDomainData, vuskGetCollectionDataKeys,
       vuskGetCollectionDataKeysAndValues, "C1"},
      {"payload", vuskSetPayloadData, vuskGetPayloadData, vuskRemovePayloadData,
       vuskRemovePayloadDomainData, vuskGetPayloadDataKeys, vuskGetPayloadDataKeysAndValues, "A"},
  };
  for (const Owner& owner : owners) {
    SCOPED_TRACE(owner.name);
    // Starts as non-null text, so a later null shows that the failed lookup cleared it.
    char const* value = "x";
    char const** list = nullptr;
    // Data needs a recorded owner; unlike an add to an unknown collection, this is reported as an
    // error.
    EXPECT_EQ(kVuskStatusConstraint, owner.set(s(), "unrecorded", 0, "k", "v"));
    ASSERT_EQ(kVuskStatusSuccess, owner.set(s(), owner.id, 5, "k1", "one"));
    ASSERT_EQ(kVuskStatusSuccess, owner.set(s(), owner.id, 5, "k2", "two"));
    ASSERT_EQ(kVuskStatusSuccess, owner.set(s(), owner.id, 5, "k2", "second"));
    // The same key in another domain is a separate entry, so k1 is "one" in domain 5 and "zero" in
    // domain 0.
    ASSERT_EQ(kVuskStatusSuccess, owner.set(s(), owner.id, 0, "k1", "zero"));
    ASSERT_EQ(kVuskStatusSuccess, owner.get(s(), owner.id, 5, "k2", &value));
    EXPECT_STREQ("second", value);
    ASSERT_EQ(kVuskStatusSuccess, owner.get(s(), owner.id, 0, "k1", &value));
    EXPECT_STREQ("zero", value);
    EXPECT_EQ(kVuskStatusNotFound, owner.get(s(), owner.id, 3, "k1", &value));
    EXPECT_EQ(nullptr, value);
    ASSERT_EQ(kVuskStatusSuccess, owner.keys(s(), owner.id, 5, &list));
    EXPECT_EQ((Names{"k1", "k2"}), Sorted(Strings(list)));
    ASSERT_EQ(kVuskStatusSuccess, owner.pairs(s(), owner.id, 5, &list));
    Names pairs;
    // Keys and values alternate and the list ends at a null key. Testing only the key is enough
    // because values come in step with keys.
    for (char const** pair = list; *pair; pair += 2)
      pairs.push_back(std::string(pair[0]) + "=" + pair[1]);
    EXPECT_EQ((Names{"k1=one", "k2=second"}), Sorted(pairs));

    // A NULL value deletes.
    ASSERT_EQ(kVuskStatusSuccess, owner.set(s(), owner.id, 5, "k1", nullptr));
    EXPECT_EQ(kVuskStatusNotFound, owner.get(s(), owner.id, 5, "k1", &value));
    ASSERT_EQ(kVuskStatusSuccess, owner.remove(s(), owner.id, 0, "k1"));
    EXPECT_EQ(kVuskStatusNotFound, owner.get(s(), owner.id, 0, "k1", &value));
    // Only k2 is left in domain 5 by now, so removing the domain must leave no pairs at all.
    ASSERT_EQ(kVuskStatusSuccess, owner.removeDomain(s(), owner.id, 5));
    EXPECT_EQ(kVuskStatusNotFound, owner.pairs(s(), owner.id, 5, &list));
    EXPECT_EQ(nullptr, list[0]);
  }
}

// Each text serves as id, field, key and value at once, so a change in quoting or formatting on
// any of these paths shows up as a mismatch.
TEST_F(VuskInterface, TextsWithQuotesPercentSignsAndNonAsciiRoundTrip) {
  const char* const texts[] = {
      "O'Brien's \"Suite\"", "100% %s %n %d %q %%",
      "Ünïcødé — 日本語 🎉",  "'; DROP TABLE nolt_payload; --",
      "back\\slash",         "",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(s(), text, text));
    ASSERT_EQ(kVuskStatusSuccess,
              vuskAddPayload(s(), text, text, text, text, text, text, nullptr, nullptr));
    ASSERT_EQ(kVuskStatusSuccess, vuskSetPayloadData(s(), text, 0, text, text));
    ASSERT_EQ(kVuskStatusSuccess, vuskSetCollectionData(s(), text, 0, text, text));
    vuskPayload payload{};
    ASSERT_EQ(kVuskStatusSuccess, vuskGetPayload(s(), text, &payload));
    EXPECT_STREQ(text, payload.productName);
    EXPECT_STREQ(text, payload.signature);
    vuskCollection collection{};
    ASSERT_EQ(kVuskStatusSuccess, vuskGetCollection(s(), text, &collection));
    EXPECT_STREQ(text, collection.collectionPayloadID);
    EXPECT_EQ(text, PayloadData(text, 0, text));
    char const* value = nullptr;
    ASSERT_EQ(kVuskStatusSuccess, vuskGetCollectionData(s(), text, 0, text, &value));
    EXPECT_STREQ(text, value);
  }
  vuskPayload payload{};
  // Looks up the id that reads like SQL once more after the loop: its record is still found, so
  // the text was stored as data and the table still exists.
  EXPECT_EQ(kVuskStatusSuccess, vuskGetPayload(s(), "'; DROP TABLE nolt_payload; --", &payload));
}

// The session keeps its statements compiled between calls: a trigger another
// connection adds afterwards must still refuse the next change with its own
// message, a rollback must leave the statements usable, and the close must
// succeed with them all in the cache.
TEST_F(VuskInterface, KeptStatementsFollowOtherConnectionsSchemaChanges) {
  // Runs the same writes twice with a rollback between them, so the second round uses statements
  // that already went through a rollback.
  Record("C", "P");
  ASSERT_EQ(kVuskStatusSuccess, vuskSetPayloadData(s(), "P", 1, "k", "first"));
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionRollback(s()));
  Record("C", "P");
  ASSERT_EQ(kVuskStatusSuccess, vuskSetPayloadData(s(), "P", 1, "k", "second"));
  // SQLite allows one writer at a time, so the session must end its transaction before the other
  // connection can create the trigger.
  ASSERT_EQ(kVuskStatusSuccess, vuskSessionCommit(s()));

  EXPECT_EQ("", Sqlite(dbtest::VuskFile(),
                       "CREATE TRIGGER refuse_data BEFORE INSERT ON payload_data BEGIN SELECT "
                       "RAISE(ABORT, 'refused by test'); END;"));
  EXPECT_EQ(kVuskStatusConstraint, vuskSetPayloadData(s(), "P", 1, "k", "third"));
  // SQLite keeps only the message of the latest failed call on the connection, so it has to be
  // read before the session is used again.
  EXPECT_STREQ("refused by test", sqlite3_errmsg(s()->store->db));
  // RAISE(ABORT) undoes only the refused statement, so the value committed earlier is still there
  // and the session can go on reading.
  EXPECT_EQ("second", PayloadData("P", 1, "k"));
  char const* missing = nullptr;
  EXPECT_EQ(kVuskStatusNotFound, vuskGetPayloadData(s(), "P", 1, "other", &missing));
  EXPECT_EQ(nullptr, missing);
  EXPECT_EQ(kVuskStatusSuccess, session_.Close());
  EXPECT_EQ("P|1|k|second", Sqlite(dbtest::VuskFile(), "SELECT * FROM payload_data"));
}

// A session object with a null store is told apart from a null session: it answers with the
// no-store status and not with invalid argument.
TEST_F(VuskInterface, ASessionWithoutAStoreHasNoRecords) {
  vuskiSession bare{nullptr, kVuskiSessionInstalledProducts};
  vuskCollection collection{};
  vuskPayload payload{};
  EXPECT_EQ(kVuskStatusNoStore, vuskGetCollection(&bare, "C", &collection));
  EXPECT_EQ(kVuskStatusNoStore, vuskGetPayload(&bare, "P", &payload));
}

// ---- The product-configuration database and its cache -----------------------

TEST(KdwInterface, DomainDataInTheConfigurationStoreAndItsCache) {
  // Both open functions share a signature, so the same steps run on the store and on its cache.
  // The guard is declared inside the loop, which gives each pass its own session.
  for (auto open : {kdwOpenSession, kdwOpenCacheSession}) {
    SessionGuard session;
    ASSERT_EQ(kVuskStatusSuccess, open(session.out()));
    vuskiSession* s = session.get();
    ASSERT_EQ(kVuskStatusSuccess, kdwSetDomainData(s, 1, "Sub", "k", "upper"));
    // Differs from the entry above only in the case of the subdomain; both values must survive, so
    // subdomains are compared case-sensitively.
    ASSERT_EQ(kVuskStatusSuccess, kdwSetDomainData(s, 1, "sub", "k", "lower"));
    ASSERT_EQ(kVuskStatusSuccess, kdwSetDomainData(s, 1, "sub", "k2", "it's 100%"));
    ASSERT_EQ(kVuskStatusSuccess, kdwSetDomainData(s, 4, "other", "k", "v"));
    char const* value = nullptr;
    ASSERT_EQ(kVuskStatusSuccess, kdwGetDomainData(s, 1, "Sub", "k", &value));
    EXPECT_STREQ("upper", value);
    ASSERT_EQ(kVuskStatusSuccess, kdwGetDomainData(s, 1, "sub", "k2", &value));
    EXPECT_STREQ("it's 100%", value);
    EXPECT_EQ(kVuskStatusNotFound, kdwGetDomainData(s, 0, "sub", "k", &value));
    char const** list = nullptr;
    // Lists the subdomains of domain 1 only, so "other" from domain 4 must not appear.
    ASSERT_EQ(kVuskStatusSuccess, kdwGetDomainDataSubdomains(s, 1, &list));
    EXPECT_EQ((Names{"Sub", "sub"}), Sorted(Strings(list)));
    ASSERT_EQ(kVuskStatusSuccess, kdwGetDomainDataKeys(s, 1, "sub", &list));
    EXPECT_EQ((Names{"k", "k2"}), Sorted(Strings(list)));
    ASSERT_EQ(kVuskStatusSuccess, kdwSetDomainData(s, 1, "sub", "k", nullptr));
    ASSERT_EQ(kVuskStatusSuccess, kdwRemoveDomainData(s, 1, "sub", "k2"));
    // One key was deleted by setting null and the other by the remove call; with both gone, the
    // subdomain has no keys to list.
    EXPECT_EQ(kVuskStatusNotFound, kdwGetDomainDataKeys(s, 1, "sub", &list));
    EXPECT_EQ(kVuskStatusSuccess, session.Close());
  }
}

// Uses plain SQL to delete the collection, so both the refusal and the cleanup of its payload have
// to come from the database and not from vuskRemoveCollection.
TEST(KdwInterface, CollectionsInTheConfigurationStoreTakeTheirOrphanPayloadsAlong) {
  SessionGuard session;
  ASSERT_EQ(kVuskStatusSuccess, kdwOpenSession(session.out()));
  vuskiSession* s = session.get();
  ASSERT_EQ(kVuskStatusSuccess, vuskAddCollection(s, "C", "P"));
  // Writes the payload row directly with its four column values instead of going through
  // vuskAddPayload.
  ASSERT_EQ(kVuskStatusSuccess,
            s->store->queryNR("INSERT INTO nolt_payload VALUES ('P', 'f', 'n', 'v')"));
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s, "C", "P", 2));
  ASSERT_EQ(kVuskStatusSuccess, vuskSetPayloadData(s, "P", 1, "k", "v"));
  const char* remove = "DELETE FROM nolt_collection WHERE collectionID = 'C'";
  // The statement is passed as an argument to "%s" because queryNR treats its first parameter as a
  // format. The delete fails while P is installed in C and succeeds after the state goes back to
  // 0.
  EXPECT_EQ(kVuskStatusConstraint, s->store->queryNR("%s", remove));
  ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(s, "C", "P", 0));
  ASSERT_EQ(kVuskStatusSuccess, s->store->queryNR("%s", remove));
  ASSERT_EQ(kVuskStatusSuccess, session.Close());
  // P belonged to no other collection, so its record and its data must both be gone along with C.
  EXPECT_EQ("0|0", Sqlite(dbtest::KdwFile(),
                          "SELECT (SELECT count(*) FROM nolt_payload), (SELECT count(*) FROM "
                          "payload_data)"));
}

}  // namespace
