/*
 * Runs the script functions that record and remove collections and payloads, then queries the
 * SQLite files directly to see what was left. A ScriptGlobals object stands for one operation: a
 * call is evaluated, a performed command stays pending in its engine, and a commit or rollback
 * decides whether other sessions get to see it. The first write locks the database functions of
 * that object, so a test that needs several successful writes uses several objects in turn.
 * Failures are provoked with triggers planted in the databases, and dumps taken before and after
 * show whether anything of the failed command remained.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScriptGlobalsTestSupport.h"
#include "actions/VUSKLoggingUtilities.h"
#include "database/VuskInterface.h"
#include "database/VuskSession.h"

using namespace actionstest;

namespace {

// The expected rows and log lines of the tests repeat these four arguments: collection, driver
// code, install source path and alias path. Change them together.
constexpr char kWriteCollection[] =
    "QIMVUSKWriteCollectionData('COLL', 'DRV', '/Volumes/Disc/Setup', "
    "'/Applications/Sample/Uninstall')";

// Records the collection COLL in an operation of its own, committed.
void RecordCollection(std::string const& id = "COLL") {
  // The operation ends with this function, so the caller can start its own with the lock unset. A
  // failed ASSERT leaves just this helper, and the calling test goes on.
  ScriptGlobals op;
  // The null alias path is stored as an empty aliasPath row, which later shows up as ";" in the
  // queried text.
  ASSERT_EQ(op.Eval("QIMVUSKWriteCollectionData('" + id + "', 'DRV', '/Volumes/Disc/Setup', null)"),
            "true");
  ASSERT_TRUE(op.engine.CommitPerformedCommands());
}

// Makes the three database files exist, so that triggers can be planted.
void CreateDatabases() {
  // Opening a session is what makes the database file. The one pointer serves all three sessions,
  // so each is closed before the next open overwrites it.
  vuskiSession* session = nullptr;
  ASSERT_EQ(vuskOpenSession(&session), 0);
  vuskCloseSession(session);
  ASSERT_EQ(kdwOpenSession(&session), 0);
  vuskCloseSession(session);
  ASSERT_EQ(kdwOpenCacheSession(&session), 0);
  vuskCloseSession(session);
}

// A trigger that refuses inserts into `table` that match `when`.
std::string Refusal(std::string const& name, std::string const& event, std::string const& table,
                    std::string const& when) {
  // The event can also be UPDATE or DELETE, and a condition of "1" refuses every row. RAISE(ABORT)
  // undoes the refused statement but leaves the transaction open, so clearing away the earlier
  // writes of the same command is left to the code under test. The refusal surfaces in the log as
  // error 6.
  return "CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " FOR EACH ROW WHEN " +
         when + " BEGIN SELECT RAISE(ABORT, 'refused by test'); END";
}

// A script helper that records a payload, each argument replaceable by name.
constexpr char kRecordPayload[] = R"(
function record(o) {
  o = o || {};
  function g(k, d) { return k in o ? o[k] : d; }
  return QIMVUSKWritePayloadData(g('collection', 'COLL'), g('code', 'PAY'), 'Family', 'Product',
      '1.0', 'SIG-42', 'de_DE', '/Applications/Sample', g('config', ''), g('eula', true),
      g('eulaLanguage', 'de_DE'), 'unused', g('keys', ['setupVersion', 'color', 'setupVersion']),
      g('values', ['3', 'red', '9']), g('conflicts', ['RIVAL']), g('upgrades', ['OLDPAY']),
      g('alias', '/Applications/Sample/Uninstall'), g('payloadPath', '/Volumes/Disc/payloads/P'),
      g('mode', 'install'));
}
)";

TEST(VUSKLoggingUtilities, LogsTheResultAsABlockOfDebugLines) {
  struct Case {
    char const* name;
    VUSKQueryUtilities::PackageManagementOperationResult result;
    std::vector<std::string> lines;
  };
  VUSKQueryUtilities::PackageManagementOperationResult filled;
  filled.status = 16;
  filled.sessionCode = "ORIG";
  filled.blockingPayloads = {"RIVAL"};
  // The log lists these sorted, ALPHA before ZED, whatever order they are given in here.
  filled.upgradedPayloads = {"ZED", "ALPHA"};
  // The remaining payloads are the ones counted and listed under the heading "Corrupted", as the
  // blocking ones are under "Conflicts".
  filled.remainingPayloads = {"LEFT"};
  Case cases[] = {
      {"cleared",
       {},
       {"VUSK package manipulation result", "VUSK return code: 0",
        "Session VeltoCode: ", "Conflicts: 0", "Upgraded: 0", "Corrupted: 0"}},
      {"filled",
       filled,
       {"VUSK package manipulation result", "VUSK return code: 16", "Session VeltoCode: ORIG",
        "Conflicts: 1", "\tRIVAL", "Upgraded: 2", "\tALPHA", "\tZED", "Corrupted: 1", "\tLEFT"}},
  };
  for (auto const& c : cases) {
    RecordingLog log;
    VUSKLoggingUtilities::LogVUSKResult(log, c.result);
    // Comparing the whole list also rules out extra lines: an empty group logs its count of 0 and
    // nothing below it.
    EXPECT_EQ(log.Texts(), c.lines) << c.name;
    for (auto const& line : log.lines) EXPECT_EQ(line.level, LogAppender::kLogDebug) << c.name;
  }
}

// The lock is set by the attempt, not by its success: a performed, a failed and a stopped first
// write must all leave it set. A failed command raises nothing, hence code 0, while a later call
// is refused with -33.
TEST(QIMDatabaseFunctions, TheFirstWriteLocksEveryDatabaseFunction) {
  struct First {
    char const* name;
    char const* call;
    bool goOn;
    char const* code;
  } firsts[] = {
      {"performed", kWriteCollection, true, "0"},
      {"failed", "QIMVUSKRemoveCollectionData('NEVER-RECORDED')", true, "0"},
      // A stop cannot be caught: the evaluation ends.
      {"stopped by the controller", kWriteCollection, false, "error -34"},
  };
  // The two reading functions are in the list because the lock refuses them too, although they do
  // not set it themselves.
  struct Second {
    char const* function;
    char const* arguments;
  } seconds[] = {
      {"QIMVUSKWriteCollectionData", "'C2', 'D', '/x', ''"},
      {"QIMVUSKWritePayloadData", ""},  // a wrong count is refused by the lock first
      {"QIMVUSKRemovePayloadData", "'COLL', 'PAY'"},
      {"QIMVUSKRemoveCollectionData", "'COLL'"},
      {"QIMGetVuskCollectionDataKeysAndValues", "'COLL', 0"},
      {"QIMGetVuskPayloadDataKeysAndValues", "'PAY'"},
  };
  for (auto const& first : firsts) {
    ScriptGlobals op;
    // With goOn false the controller stops the first call. It is set back to true below, so that
    // the second calls meet the lock and not another stop.
    op.controller.goOn = first.goOn;
    EXPECT_EQ(op.Code(first.call), first.code) << first.name;
    EXPECT_TRUE(op.globals->IsVuskLocked()) << first.name;
    op.controller.goOn = true;
    for (auto const& second : seconds) {
      std::string call = std::string(second.function) + "(" + second.arguments + ")";
      EXPECT_EQ(op.Code("r = " + call), "-33") << first.name << ": " << call;
      EXPECT_TRUE(op.LoggedAt(
          LogAppender::kLogError,
          std::string("Unexpected call to ") + second.function + " after VUSK has been locked."))
          << first.name << ": " << call;
    }
    // Only the first call can have left a performed command. A failed or stopped one may leave
    // none, so the bound is one and not an exact count.
    EXPECT_LE(op.engine.GetPerformedCommandCount(), 1u) << first.name;
  }
}

// Wrong argument counts raise 20 here because the lock is still unset; once it is set, the same
// mistake gives -33, as the test above shows.
TEST(QIMDatabaseFunctions, RefusedArgumentsAndReadsLeaveTheLockUnset) {
  ScriptGlobals op;
  EXPECT_EQ(op.Code("QIMVUSKRemoveCollectionData()"), "20");
  EXPECT_EQ(op.Code("QIMVUSKWriteCollectionData('a', 'b', 'c')"), "20");
  EXPECT_EQ(op.Code("QIMVUSKRemovePayloadData('a')"), "20");
  EXPECT_EQ(op.Code("QIMVUSKWritePayloadData(1, 2, 3)"), "20");
  // Reading a collection that was never recorded gives undefined and raises nothing, and the lock
  // stays unset, so the write below is still accepted.
  EXPECT_EQ(op.Eval("QIMGetVuskCollectionDataKeysAndValues('COLL', 0)"), "undefined");
  EXPECT_FALSE(op.globals->IsVuskLocked());
  EXPECT_EQ(op.Eval(kWriteCollection), "true");
  EXPECT_TRUE(op.globals->IsVuskLocked());
}

TEST(QIMDatabaseFunctions, ACollectionIsVisibleAfterCommitAndAbsentAfterRollback) {
  for (bool commit : {true, false}) {
    // A new root for each pass starts with no databases. It is declared before the operation, so
    // it is destroyed after it and the engine never outlives its files.
    testsupport::TestSystemRoot root;
    ScriptGlobals op;
    EXPECT_EQ(op.Eval(kWriteCollection), "true");
    // Uncommitted: a fresh session sees nothing yet.
    EXPECT_EQ(Rows(VuskDb(), "SELECT collectionID FROM nolt_collection"), "");
    EXPECT_TRUE(commit ? op.engine.CommitPerformedCommands()
                       : op.engine.RollbackPerformedCommands());
    // Rows joins the columns of a row with "|" and ends each row with ";", so one row of COLL and
    // DRV reads "COLL|DRV;" and no row reads as the empty string.
    std::string expected = commit ? "COLL|DRV;" : "";
    EXPECT_EQ(Rows(VuskDb(), "SELECT collectionID, collectionPayloadID FROM nolt_collection"),
              expected);
    EXPECT_EQ(Rows(VuskDb(), "SELECT domain, key, value FROM collection_data ORDER BY key"),
              commit ? "0|aliasPath|/Applications/Sample/Uninstall;0|installSourcePath|/Volumes/"
                       "Disc/Setup;"
                     : "");
    // The leading 1 is the command's number in the log: this is the first command of a new engine.
    char const* line = commit ? "1 Committed addition of collection with ID \"COLL\" and driver "
                                "code \"DRV\" to VUSK"
                              : "1 Rolled back addition of collection with ID \"COLL\" and driver "
                                "code \"DRV\" to VUSK";
    EXPECT_TRUE(op.LoggedAt(LogAppender::kLogDebug, line)) << commit;
    EXPECT_TRUE(
        op.Logged("1 Closed VUSK session for addition of collection with ID \"COLL\" and "
                  "driver code \"DRV\""));
    EXPECT_TRUE(op.Logged("1 VUSK package manipulation result"));
  }
}

TEST(QIMDatabaseFunctions, UndefinedAndNullOptionalTextsAreEmpty) {
  ScriptGlobals op;
  EXPECT_EQ(op.Eval("QIMVUSKWriteCollectionData('COLL', undefined, '/Volumes/Disc/Setup', null)"),
            "true");
  ASSERT_TRUE(op.engine.CommitPerformedCommands());
  // A lone ";" is one row with an empty value. Had the collection not been recorded at all, the
  // text would be empty.
  EXPECT_EQ(Rows(VuskDb(), "SELECT collectionPayloadID FROM nolt_collection"), ";");
  EXPECT_EQ(Rows(VuskDb(), "SELECT key, value FROM collection_data ORDER BY key"),
            "aliasPath|;installSourcePath|/Volumes/Disc/Setup;");
  EXPECT_TRUE(op.Logged("1 Adding collection with ID \"COLL\" and driver code \"\" to VUSK"));
}

// Each case breaks a later step of the same command: the collection record, then the source path,
// then the alias path. Whatever the earlier steps wrote must be gone as well.
TEST(QIMDatabaseFunctions, AFailedCollectionWriteIsLoggedAndRolledBack) {
  struct Case {
    char const* name;
    std::string trigger;
    std::string errorLine;
  } cases[] = {
      // A collection recorded already is updated: refuse both ways.
      {"collection record",
       Refusal("t", "INSERT", "nolt_collection", "1") + ";" +
           Refusal("u", "UPDATE", "nolt_collection", "1"),
       "1 Unable to add collection with ID \"COLL\" and driver code \"DRV\" to VUSK due to error "
       "6"},
      {"installer path", Refusal("t", "INSERT", "collection_data", "NEW.key = 'installSourcePath'"),
       "1 Unable to store original install path of \"/Volumes/Disc/Setup\" for collection with ID "
       "\"COLL\" to VUSK due to error 6"},
      {"alias path", Refusal("t", "INSERT", "collection_data", "NEW.key = 'aliasPath'"),
       "1 Unable to store alias path of \"/Applications/Sample/Uninstall\" for collection with ID "
       "\"COLL\" to VUSK due to error 6"},
  };
  for (auto const& c : cases) {
    testsupport::TestSystemRoot root;
    ScriptGlobals earlier;
    // COLL exists already with other values, so the dump has something to lose: a partial write
    // would show as DRV or the new path in place of OLD and /Volumes/Old.
    ASSERT_EQ(earlier.Eval("QIMVUSKWriteCollectionData('COLL', 'OLD', '/Volumes/Old', '')"),
              "true");
    ASSERT_TRUE(earlier.engine.CommitPerformedCommands());
    // The trigger goes in after the earlier operation has committed, since it would refuse that
    // write too.
    Exec(VuskDb(), c.trigger);
    std::string before = Dump(VuskDb());
    ScriptGlobals op;
    EXPECT_EQ(op.Eval(kWriteCollection), "false") << c.name;
    EXPECT_TRUE(op.LoggedAt(LogAppender::kLogError, c.errorLine)) << c.name;
    EXPECT_TRUE(op.Logged("1 Command QIMVUSKWriteCollectionDataCommand failed.")) << c.name;
    // The failed command has undone its own work, so committing the operation still succeeds and
    // must change nothing.
    EXPECT_TRUE(op.engine.CommitPerformedCommands());
    EXPECT_EQ(Dump(VuskDb()), before) << c.name;
  }
}

TEST(QIMDatabaseFunctions, ACollectionRemovalIsCommittedOrRolledBack) {
  for (bool commit : {true, false}) {
    testsupport::TestSystemRoot root;
    RecordCollection();
    ScriptGlobals op;
    EXPECT_EQ(op.Eval("QIMVUSKRemoveCollectionData('COLL')"), "true");
    EXPECT_TRUE(op.Logged("1 Removed"));
    EXPECT_TRUE(commit ? op.engine.CommitPerformedCommands()
                       : op.engine.RollbackPerformedCommands());
    EXPECT_EQ(Rows(VuskDb(), "SELECT collectionID FROM nolt_collection"), commit ? "" : "COLL;");
    EXPECT_TRUE(op.Logged(commit
                              ? "1 Committed removal of collection with ID \"COLL\" from VUSK"
                              : "1 Rolled back removal of collection with ID \"COLL\" from VUSK"));
  }
}

// The script names collection A, but the payload's mostRecentSessionID says B, and the command
// must follow the stored value. The log lines and the removed link row both have to speak of B.
TEST(QIMDatabaseFunctions, APayloadIsRemovedFromTheCollectionThatLastChangedIt) {
  for (bool commit : {true, false}) {
    testsupport::TestSystemRoot root;
    RecordCollection("A");
    RecordCollection("B");
    {
      // The block closes this operation before the database is opened directly below.
      ScriptGlobals op;
      op.Eval(kRecordPayload);
      ASSERT_EQ(op.Eval("record({collection: 'B', eula: false})"), "true");
      ASSERT_TRUE(op.engine.CommitPerformedCommands());
    }
    vuskiSession* session = nullptr;
    ASSERT_EQ(vuskOpenSession(&session), 0);
    // This value is what redirects the removal. It is written straight through the database
    // interface, and the dump below is taken after it so that the rollback pass compares like with
    // like.
    ASSERT_EQ(vuskSetPayloadData(session, "PAY", 0, "mostRecentSessionID", "B"), 0);
    ASSERT_EQ(vuskCloseSession(session), 0);
    std::string before = Dump(VuskDb());

    ScriptGlobals op;
    EXPECT_EQ(op.Eval("QIMVUSKRemovePayloadData('A', 'PAY')"), "true");
    EXPECT_TRUE(
        op.Logged("1 Removing payload with code \"PAY\" from collection with ID \"B\" from VUSK"));
    if (!commit) {
      ASSERT_TRUE(op.engine.RollbackPerformedCommands());
      EXPECT_TRUE(
          op.Logged("1 Rolled back removal of payload with code \"PAY\" from collection "
                    "with ID \"B\" from VUSK"));
      EXPECT_EQ(Dump(VuskDb()), before);
      continue;
    }
    ASSERT_TRUE(op.engine.CommitPerformedCommands());
    EXPECT_TRUE(
        op.Logged("1 Committed removal of payload with code \"PAY\" from collection with "
                  "ID \"B\" from VUSK"));
    EXPECT_TRUE(op.Logged("1 Closed VUSK session for removal of payload with code \"PAY\""));
    EXPECT_EQ(Rows(VuskDb(), "SELECT payloadID FROM nolt_payload"), "");
    // B held the sole link to the payload, so the removal leaves neither the payload's record nor
    // a link row behind.
    EXPECT_EQ(Rows(VuskDb(), "SELECT * FROM nolt_collection_payload"), "");
  }
}

// A removal first marks the link as uninstalled and then deletes the payload's record. When the
// deletion fails, the error is logged but the command still succeeds, and the mark is kept.
TEST(QIMDatabaseFunctions, AFailedRecordRemovalKeepsTheUninstalledMark) {
  RecordCollection("B");
  RecordCollection("C");
  // PAY is recorded in both collections, so that the removal from B can be seen to leave C's link
  // alone.
  for (char const* collection : {"B", "C"}) {
    ScriptGlobals op;
    op.Eval(kRecordPayload);
    ASSERT_EQ(op.Eval(std::string("record({collection: '") + collection + "', eula: false})"),
              "true");
    ASSERT_TRUE(op.engine.CommitPerformedCommands());
  }
  // The condition is "1" because a DELETE has no NEW row to test.
  Exec(VuskDb(), Refusal("t", "DELETE", "nolt_payload", "1"));
  ScriptGlobals op;
  EXPECT_EQ(op.Eval("QIMVUSKRemovePayloadData('B', 'PAY')"), "true");
  EXPECT_TRUE(op.LoggedAt(LogAppender::kLogError,
                          "1 Unable to remove payload with code \"PAY\" from collection with ID "
                          "\"B\" from VUSK due to error 6"));
  ASSERT_TRUE(op.engine.CommitPerformedCommands());
  // B's link went from 2, installed, to 0, while C's is still 2.
  EXPECT_EQ(
      Rows(VuskDb(), "SELECT collectionID, installState FROM nolt_collection_payload ORDER BY 1"),
      "B|0;C|2;");
}

// The rows that a payload record leaves, database by database.
struct RecordRows {
  // ReadRecordRows fills these by position, so a new member needs its query at the same place
  // there. All are strings, and a swapped pair would compile.
  std::string payload, link, data, properties, alias, eulaMaster, eulaCache;
};

// Each query with several possible rows is sorted by key, which keeps the text independent of the
// order of writing. The alias query names no payload because the alias path belongs to the
// collection.
RecordRows ReadRecordRows() {
  return {
      Rows(VuskDb(), "SELECT * FROM nolt_payload WHERE payloadID = 'PAY'"),
      Rows(VuskDb(),
           "SELECT collectionID, installState FROM nolt_collection_payload WHERE "
           "payloadID = 'PAY'"),
      Rows(VuskDb(),
           "SELECT key, value FROM payload_data WHERE payloadID = 'PAY' AND domain = 0 "
           "ORDER BY key"),
      Rows(VuskDb(),
           "SELECT key, value FROM payload_data WHERE payloadID = 'PAY' AND domain = 5 "
           "ORDER BY key"),
      Rows(VuskDb(), "SELECT value FROM collection_data WHERE key = 'aliasPath'"),
      Rows(KdwDb(), "SELECT domain, subDomain, key, value FROM domain_data ORDER BY key"),
      Rows(CacheDb(), "SELECT domain, subDomain, key, value FROM domain_data ORDER BY key"),
  };
}

TEST(QIMDatabaseFunctions, APayloadRecordIsVisibleAfterCommitAndAbsentAfterRollback) {
  for (bool commit : {true, false}) {
    testsupport::TestSystemRoot root;
    RecordCollection();
    ScriptGlobals op;
    op.Eval(kRecordPayload);
    // With the defaults the record touches all three databases: the payload and its links and data
    // in one, the EULA acceptance in the other two.
    EXPECT_EQ(op.Eval("record()"), "true");
    EXPECT_TRUE(commit ? op.engine.CommitPerformedCommands()
                       : op.engine.RollbackPerformedCommands())
        << commit;
    // This runs before the file checks of the rollback pass, which therefore also rely on Rows not
    // creating a database that is missing.
    RecordRows rows = ReadRecordRows();
    if (commit) {
      EXPECT_EQ(rows.payload, "PAY|Family|Product|1.0|SIG-42;");
      EXPECT_EQ(rows.link, "COLL|2;");
      EXPECT_EQ(rows.data,
                "Created|SIG-42;INSTALLDIR|/Applications/Sample;installLanguage|de_DE;payloadPath|/"
                "Volumes/Disc/payloads/P;");
      // Only whitelisted properties, the first value of a repeated key.
      EXPECT_EQ(rows.properties, "setupVersion|3;");
      // The record replaces the empty alias path that RecordCollection stored; the rollback pass
      // below expects the empty one back.
      EXPECT_EQ(rows.alias, "/Applications/Sample/Uninstall;");
      EXPECT_EQ(rows.eulaMaster, "1|PAY|JOVA_EULA_ACCEPTED|1;1|PAY|JOVA_EULA_SELECTED|de_DE;");
      EXPECT_EQ(rows.eulaCache, rows.eulaMaster);
      // The constraint type tells the two lists apart: 0 for a conflict (RIVAL), 1 for an upgrade
      // (OLDPAY).
      EXPECT_EQ(Rows(VuskDb(),
                     "SELECT payloadIDb, constraintType FROM nolt_payload_constraint "
                     "WHERE payloadID = 'PAY' ORDER BY 2"),
                "RIVAL|0;OLDPAY|1;");
      EXPECT_TRUE(op.Logged("1 VUSK master commit for payload with ID \"PAY\" returned 0."));
      EXPECT_TRUE(op.Logged("1 KDW cache commit for payload with ID \"PAY\" returned 0."));
    } else {
      EXPECT_EQ(rows.payload + rows.link + rows.data + rows.properties, "");
      // The record made the product-configuration databases: they go with it.
      EXPECT_FALSE(std::filesystem::exists(KdwDb()));
      EXPECT_FALSE(std::filesystem::exists(CacheDb()));
      EXPECT_FALSE(std::filesystem::exists(DatabasePath("Velto KDW")));
      // One row with an empty value: the collection was committed by an earlier operation, so it
      // survives this rollback with its old alias path.
      EXPECT_EQ(rows.alias, ";");
      EXPECT_TRUE(op.Logged("1 KDW master rollback for payload with ID \"PAY\" returned 0."));
    }
    EXPECT_TRUE(op.Logged("1 Closed KDW cache session payload with ID \"PAY\" returned 0"));
  }
}

// The entry marked protected="1" must land in the master database and the one marked "0" in the
// cache, each in one place only. The path of the file itself is kept with the payload's data.
TEST(QIMDatabaseFunctions, TheApplicationManagementConfigurationIsPartOfTheRecord) {
  RecordCollection();
  std::string config = testsupport::CurrentRoot().Path() + "/Sample.config.xml";
  testsupport::WriteFile(
      config,
      "<Configuration><Payload><Data key=\"serial\" protected=\"0\">cached</Data>"
      "<Data key=\"locked\" protected=\"1\">kept</Data></Payload></Configuration>");
  // The repair runs over what the install left and must end with the same rows, neither doubled
  // nor moved.
  for (char const* mode : {"install", "repair"}) {
    ScriptGlobals op;
    op.Eval(kRecordPayload);
    // With eula false no acceptance rows are written, so the unfiltered queries below see the
    // configuration entries alone.
    EXPECT_EQ(op.Eval("record({eula: false, config: " + ScriptGlobals::Quote(config) + ", mode: '" +
                      mode + "'})"),
              "true")
        << mode;
    ASSERT_TRUE(op.engine.CommitPerformedCommands()) << mode;
    EXPECT_EQ(Rows(KdwDb(), "SELECT subDomain, key, value FROM domain_data"), "PAY|locked|kept;")
        << mode;
    EXPECT_EQ(Rows(CacheDb(), "SELECT subDomain, key, value FROM domain_data"),
              "PAY|serial|cached;")
        << mode;
    EXPECT_EQ(Rows(VuskDb(), "SELECT value FROM payload_data WHERE key = 'QRNConfigPath'"),
              config + ";")
        << mode;
  }
}

TEST(QIMDatabaseFunctions, ARepairWithoutConfigurationOpensNothingAndItsCommitFails) {
  ScriptGlobals op;
  op.Eval(kRecordPayload);
  // The default config is an empty text, which leaves a repair with nothing to write. The call
  // itself succeeds, and the failure only comes at the commit, which finds no open session.
  EXPECT_EQ(op.Eval("record({mode: 'repair'})"), "true");
  EXPECT_FALSE(op.engine.CommitPerformedCommands());
  EXPECT_TRUE(op.Logged("1 Error committing command QIMVUSKWritePayloadDataCommand"));
  // No line about a session being opened or closed, and no database file below, show that the
  // command never reached the databases.
  EXPECT_EQ(op.CountContaining("session payload with ID"), 0);
  EXPECT_FALSE(testsupport::RunShell("test -e " + testsupport::ShellQuote(VuskDb())) == 0);
}

TEST(QIMDatabaseFunctions, APayloadRecordRefusesMalformedArguments) {
  struct Case {
    char const* name;
    char const* call;
    char const* code;
    char const* line;
  } cases[] = {
      {"three keys, two values", "record({keys: ['a', 'b', 'c'], values: ['1', '2']})", "20",
       "VUSK write payload data call doesn't include an equal number of property keys & values."},
      {"keys not an array", "record({keys: 'a'})", "20",
       "Unable to get property keys & values array in VUSK write payload data."},
      {"conflicts not an array", "record({conflicts: 'RIVAL'})", "20",
       "Unable to get conflict array in VUSK write payload data."},
      {"upgrades not an array", "record({upgrades: null})", "20",
       "Unable to get upgrades array in VUSK write payload data."},
  };
  // Malformed lists are refused before a command exists: the call raises 20, the lock stays unset
  // and nothing is counted as performed.
  for (auto const& c : cases) {
    ScriptGlobals op;
    op.Eval(kRecordPayload);
    EXPECT_EQ(op.Code(c.call), c.code) << c.name;
    EXPECT_TRUE(op.LoggedAt(LogAppender::kLogDebug, c.line)) << c.name;
    EXPECT_FALSE(op.globals->IsVuskLocked()) << c.name;
    EXPECT_EQ(op.engine.GetPerformedCommandCount(), 0u) << c.name;
  }
  // A mode other than install or repair fails without touching a database.
  for (char const* mode : {"'uninstall'", "''", "undefined"}) {
    // An unknown mode gets further than a malformed list. The call returns false instead of
    // raising, and the lock is already set.
    ScriptGlobals op;
    op.Eval(kRecordPayload);
    // The helper tests whether the key is present, not its value, so an explicit undefined is
    // passed on and does not turn into the default 'install'.
    EXPECT_EQ(op.Eval(std::string("record({mode: ") + mode + "})"), "false") << mode;
    EXPECT_TRUE(op.globals->IsVuskLocked()) << mode;
    EXPECT_FALSE(testsupport::RunShell("test -e " + testsupport::ShellQuote(VuskDb())) == 0)
        << mode;
  }
}

// Each case makes one step of the payload record fail, with the steps before it already written.
// The call must return false, name the step in the log, and leave all three databases as they
// were.
TEST(QIMDatabaseFunctions, AFailedPayloadRecordLeavesNoPartOfItself) {
  struct Case {
    char const* name;
    std::string (*file)();  // of the running case's root
    // Left empty when the failure comes from elsewhere, as with the missing configuration file;
    // nothing is planted then.
    std::string trigger;
    std::vector<std::string> lines;
    // When null, the record is made with the helper's defaults, which means without a
    // configuration file.
    char const* config = nullptr;
  };
  Case cases[] = {
      {"installLanguage",
       VuskDb,
       Refusal("t", "INSERT", "payload_data", "NEW.key = 'installLanguage'"),
       {"1 Unable to add payload with ID \"PAY\" to VUSK because the installLanguage couldn't be "
        "written"}},
      {"install state",
       VuskDb,
       // The record marks the payload installed; the command's own mark then fails.
       Refusal("t", "INSERT", "nolt_collection_payload",
               "EXISTS (SELECT 1 FROM nolt_collection_payload WHERE payloadID = NEW.payloadID "
               "AND installState = 2)"),
       {"1 Unable to mark new payload with ID \"PAY\" as installed to VUSK due to error 6"}},
      {"whitelisted property",
       VuskDb,
       Refusal("t", "INSERT", "payload_data", "NEW.domain = '5'"),
       {"1 Unable to add session property with key \"setupVersion\" and value \"3\" to VUSK due "
        "to VUSK result 6"}},
      {"alias path",
       VuskDb,
       Refusal("t", "INSERT", "collection_data", "NEW.key = 'aliasPath'"),
       {"1 Unable to store updated uninstaller alias path of \"/Applications/Sample/Uninstall\" "
        "for collection with ID \"COLL\" to VUSK due to error 6"}},
      {"master EULA, and the cache still written",
       KdwDb,
       Refusal("t", "INSERT", "domain_data", "NEW.key = 'JOVA_EULA_ACCEPTED'"),
       {"1 Recording EULA acceptance for payload with ID \"PAY\" failed"}},
      {"cache EULA language",
       CacheDb,
       Refusal("t", "INSERT", "domain_data", "NEW.key = 'JOVA_EULA_SELECTED'"),
       {"1 Recording EULA cache acceptance JOVA language \"de_DE\" for payload with ID \"PAY\" "
        "failed"}},
      {"configuration file missing",
       VuskDb,
       "",
       {"1 Unable to commit QRN configuration data.  Error: 1."},
       "/Library/Missing.xml"},
  };
  for (auto const& c : cases) {
    testsupport::TestSystemRoot root;
    RecordCollection();
    // The triggers need existing tables, and the dumps need all three files, so none of them may
    // be left for the command to create.
    CreateDatabases();
    if (!c.trigger.empty()) Exec(c.file(), c.trigger);
    // Taken after the trigger is planted, so that the command is the one thing that can make the
    // two dumps differ.
    std::string before = Dump(VuskDb()) + Dump(KdwDb()) + Dump(CacheDb());
    ScriptGlobals op;
    op.Eval(kRecordPayload);
    std::string call = c.config ? std::string("record({config: '") + c.config + "'})" : "record()";
    EXPECT_EQ(op.Eval(call), "false") << c.name;
    for (auto const& line : c.lines) EXPECT_TRUE(op.Logged(line)) << c.name << ": " << line;
    // Only the first case expects a line with "couldn't", and there it must be logged exactly
    // once; the other cases must not log that message at all.
    EXPECT_EQ(op.CountContaining("couldn't be written"),
              c.lines[0].find("couldn't") != std::string::npos ? 1 : 0)
        << c.name;
    // The result is not checked here. The commit gives leftovers of the failed command their
    // chance to reach the files before the dumps are compared.
    op.engine.CommitPerformedCommands();
    EXPECT_EQ(Dump(VuskDb()) + Dump(KdwDb()) + Dump(CacheDb()), before) << c.name;
  }
}

// A failure in the master database must not skip the cache. Both are made to refuse, each on a
// different key, and the cache's own error line can only appear if it was tried after the master
// had failed.
TEST(QIMDatabaseFunctions, AMasterEulaFailureStillWritesTheCacheBeforeFailing) {
  RecordCollection();
  CreateDatabases();
  Exec(KdwDb(), Refusal("t", "INSERT", "domain_data", "NEW.key = 'JOVA_EULA_ACCEPTED'"));
  Exec(CacheDb(), Refusal("t", "INSERT", "domain_data", "NEW.key = 'JOVA_EULA_SELECTED'"));
  ScriptGlobals op;
  op.Eval(kRecordPayload);
  EXPECT_EQ(op.Eval("record()"), "false");
  EXPECT_TRUE(op.Logged("1 Recording EULA acceptance for payload with ID \"PAY\" failed"));
  EXPECT_TRUE(
      op.Logged("1 Recording EULA cache acceptance JOVA language \"de_DE\" for payload with ID "
                "\"PAY\" failed"));
}

TEST(QIMDatabaseFunctions, ThePayloadRecordCommitsItsThreeDatabasesTogetherOrNotAtAll) {
  RecordCollection();
  CreateDatabases();
  std::string const before = Dump(VuskDb()) + Dump(KdwDb()) + Dump(CacheDb());
  ScriptGlobals op;
  op.Eval(kRecordPayload);
  // The record itself succeeds, since its writes are still pending; the conflict only arises at
  // the commit.
  ASSERT_EQ(op.Eval("record()"), "true");
  // A reader in the middle of a transaction keeps the commit from getting the
  // product-configuration database's lock (after the busy timeout): the
  // installed-products database must not commit without it.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(KdwDb().c_str(), &reader), SQLITE_OK);
  // The explicit BEGIN matters: without it the shared lock would be released as soon as the SELECT
  // finished, and the commit would go through.
  ASSERT_EQ(
      sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM domain_data;", nullptr, nullptr, nullptr),
      SQLITE_OK);
  EXPECT_EQ(op.engine.CommitOperation(), QIMEngine::CommitOutcome::kRolledBack);
  // The reader lets go only after the commit has been decided, and before the dumps below read the
  // same file.
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_TRUE(op.Logged("1 VUSK master commit for payload with ID \"PAY\" returned 14."));
  EXPECT_TRUE(op.Logged("1 KDW master commit for payload with ID \"PAY\" returned 14."));
  EXPECT_TRUE(op.LoggedAt(LogAppender::kLogError,
                          "1 Unable to commit the changes to the installed-products database "
                          "vusk.db, the product-configuration database kdw.db and its cache "
                          "cache.db; rolling back the operation."));
  // Only kdw.db was held by the reader, yet vusk.db and cache.db must be unchanged too: one
  // database that cannot commit holds back the others.
  EXPECT_EQ(Dump(VuskDb()) + Dump(KdwDb()) + Dump(CacheDb()), before);
}

}  // namespace
