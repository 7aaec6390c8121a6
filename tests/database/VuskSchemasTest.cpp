/*
 * Checks what the schemas put into a fresh database file, how version rows affect opening it, and
 * which statements the triggers refuse. Kinds() describes four sorts of file in one table, and the
 * tests that loop over it open a file through the production code, then inspect or alter it with
 * Sqlite(). The trigger tests begin with an open, because that creates the tables, and then fill
 * them from Seed(). Each trigger case runs its statement on two copies of the seeded file: through
 * plain SQLite for the message and through VuskiDataStore for the status and the resulting rows.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "DatabaseTestSupport.h"
#include "database/UninstallDBAccess.h"
#include "database/VuskSchemas.h"
#include "database/VuskSession.h"
#include "database/VuskiDataStore.h"
#include "support/TestSystemRoot.h"

using dbtest::Sqlite;

namespace {

// Counts entries up to the null pointer that ends a schema list. The terminator itself is not
// counted, and a list without one would be read past its end.
size_t StatementCount(VuskiSchemaList list) {
  size_t count = 0;
  while (list[count]) ++count;
  return count;
}

// Runs one complete session and returns the first status that is not success. Sessions from
// kdwOpenSession and kdwOpenCacheSession are closed by vuskCloseSession here too. A failed close
// counts as a failure, which matters because closing also commits.
vuskStatus OpenAndClose(vuskStatus (*open)(vuskiSession**)) {
  vuskiSession* session = nullptr;
  vuskStatus status = open(&session);
  if (status != kVuskStatusSuccess) return status;
  return vuskCloseSession(session);
}

// The uninstall database has no session type, so it is reached through its access object. The
// local shared pointer gives up its reference on return, which lets a later call begin with a
// newly created object on the same file.
vuskStatus OpenUninstall() {
  std::shared_ptr<UninstallDBAccess> db;
  vuskStatus status = UninstallDBAccess::Create("com.example.payload", db);
  if (status != kVuskStatusSuccess) return status;
  return db->Open();
}

// One sort of database file together with what a freshly created one must contain.
struct Kind {
  const char* name;
  // Can be called repeatedly on the same file: the first call creates what is missing, and later
  // calls test how an existing file is received.
  std::function<vuskStatus()> open;
  std::string file;
  // Sorted names joined by newlines, with none at the end, so that the whole string can be
  // compared with the output of Sqlite(). The triggers below use the same form, and an empty
  // string there means that no trigger may exist.
  const char* tables;
  const char* triggers;
  // Entries in the list, whether or not they create something. For installed products 8 tables and
  // 11 triggers make 19, and the remaining 2 equal the number of rows expected in kdw_meta. The
  // cache has 2 tables and no triggers, so 2 + 2 = 4.
  size_t statements;
  VuskiSchemaList list;
};

// Product configuration stands before the cache, and kdwOpenSession makes the cache file as well.
// In the loops below the cache entry therefore meets a file that already exists, made by the entry
// before it. Both kinds with payload tables must carry the same 11 trigger names, even though
// their tables and some trigger effects differ.
std::vector<Kind> Kinds() {
  const char* sharedTriggers =
      "ctd_nolt_collection\nctd_nolt_collection_payload\nctd_nolt_payload\ncti_collection_data\n"
      "cti_nolt_collection_payload\ncti_nolt_payload_constraint\ncti_payload_data\n"
      "ctu_collection_data\nctu_nolt_collection_payload\nctu_nolt_payload_constraint\n"
      "ctu_payload_data";
  return {
      {"installed products", [] { return OpenAndClose(vuskOpenSession); }, dbtest::VuskFile(),
       "collection_data\nkdw_meta\nnolt_collection\nnolt_collection_payload\n"
       "nolt_payload\nnolt_payload_constraint\npayload_data\nupgraded_payloads",
       sharedTriggers, 21, gVuskSchema_v1},
      {"product configuration", [] { return OpenAndClose(kdwOpenSession); }, dbtest::KdwFile(),
       "collection_data\ndomain_data\nkdw_meta\nnolt_collection\nnolt_collection_payload\n"
       "nolt_payload\nnolt_payload_constraint\npayload_data",
       sharedTriggers, 21, gKdwSchema_v1},
      {"cache", [] { return OpenAndClose(kdwOpenCacheSession); }, dbtest::CacheFile(),
       "domain_data\nkdw_meta", "", 4, gHbSchema_v1},
      {"uninstall", OpenUninstall, dbtest::BasePath("Uninstall/com.example.payload.db"),
       "kdw_meta\npath_aliases\ntoken_volumes", "", 5, gUninstallSchema_v1},
  };
}

TEST(VuskSchemas, NewFilesOfEachKindHoldExactlyTheirTablesTriggersAndVersionRows) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    // Comparing the length first catches a statement added to or dropped from the list even when
    // it would leave no trace in the catalogue queries that follow.
    EXPECT_EQ(kind.statements, StatementCount(kind.list));
    ASSERT_EQ(kVuskStatusSuccess, kind.open());
    EXPECT_EQ(kind.tables,
              Sqlite(kind.file, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
    EXPECT_EQ(kind.triggers, Sqlite(kind.file,
                                    "SELECT name FROM sqlite_master WHERE type='trigger' ORDER BY "
                                    "name"));
    // SQLite makes sqlite_autoindex entries by itself for primary key and unique constraints. They
    // are left out of the count, so 0 means that the schema creates no index of its own.
    EXPECT_EQ("0", Sqlite(kind.file,
                          "SELECT count(*) FROM sqlite_master WHERE type='index' AND name NOT "
                          "LIKE 'sqlite_autoindex%'"));
    EXPECT_EQ("schema_compatibility_version|1\nschema_version|1",
              Sqlite(kind.file, "SELECT key, value FROM kdw_meta ORDER BY key"));
    EXPECT_EQ("ok", Sqlite(kind.file, "PRAGMA integrity_check"));
    // The catalogue keeps the creating statements exactly as listed.
    std::string catalogue = Sqlite(kind.file, "SELECT sql FROM sqlite_master WHERE sql NOT NULL");
    // Walks the list to its null end. Statements that do not begin with CREATE are skipped, since
    // SQLite stores no text for them in sqlite_master.
    for (VuskiSchemaList statement = kind.list; *statement; ++statement) {
      if (std::string(*statement).rfind("CREATE", 0) == 0) {
        // An exact substring search, so even a change of spacing between the listed text and the
        // stored text fails. Extra objects would not be noticed here; the name lists above catch
        // those.
        EXPECT_NE(std::string::npos, catalogue.find(*statement)) << *statement;
      }
    }
  }
}

// One open and close of a new installed products file is enough to produce the backup. It is
// queried as a database in its own right, so a partial copy or one without its version rows would
// fail.
TEST(VuskSchemas, TheBackupCopyIsASoundDatabase) {
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(vuskOpenSession));
  EXPECT_EQ("ok", Sqlite(dbtest::BackupFile(), "PRAGMA integrity_check"));
  EXPECT_EQ("schema_compatibility_version|1\nschema_version|1",
            Sqlite(dbtest::BackupFile(), "SELECT key, value FROM kdw_meta ORDER BY key"));
}

TEST(VuskSchemas, AFileOfANewerCompatibilityVersionIsRefusedAndLeftUnchanged) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    ASSERT_EQ(kVuskStatusSuccess, kind.open());
    // Raises only the compatibility row from 1 to 2 and leaves schema_version at 1, so the refusal
    // can come from nothing but the compatibility value.
    Sqlite(kind.file, "UPDATE kdw_meta SET value = '2' WHERE key = 'schema_compatibility_version'");
    // Read after the update, so the comparison covers only what the refused open does. Comparing
    // the raw bytes also catches changes that no query would show, such as a rewritten page.
    std::string before = testsupport::ReadFile(kind.file);
    EXPECT_EQ(kVuskStatusSchemaTooNew, kind.open());
    EXPECT_EQ(before, testsupport::ReadFile(kind.file));
  }
}

TEST(VuskSchemas, AVersionRowWithoutACompatibilityRowIsNotFound) {
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(vuskOpenSession));
  Sqlite(dbtest::VuskFile(), "DELETE FROM kdw_meta WHERE key = 'schema_compatibility_version'");
  // A non-null marker that is never dereferenced. If the open left the pointer alone it would
  // still be 1, so finding null below proves that the failed open cleared it.
  vuskiSession* session = reinterpret_cast<vuskiSession*>(1);
  EXPECT_EQ(kVuskStatusNotFound, vuskOpenSession(&session));
  EXPECT_EQ(nullptr, session);
}

// ---- The rules the triggers carry ------------------------------------------

enum class Db { kVusk, kKdw };

// Builds one script of inserts for an empty database of the given kind. The payload table takes
// five values in kVusk and four in kKdw, and the last table filled exists in only one of them, so
// a script for one kind does not fit the other.
std::string Seed(Db db) {
  std::string payload = db == Db::kVusk
                            ? "INSERT INTO nolt_payload VALUES ('%s', 'fam', 'name', '1.0', 'sig');"
                            : "INSERT INTO nolt_payload VALUES ('%s', 'fam', 'name', '1.0');";
  std::string seed;
  for (const char* code : {"P1", "P2", "P3", "P4"}) {
    std::string row = payload;
    // Replaces the two characters of the placeholder with the payload code, giving four rows that
    // differ only in their ID.
    row.replace(row.find("%s"), 2, code);
    seed += row;
  }
  // Payloads and collections go in before the links and data that refer to them, because the
  // insert triggers refuse unknown IDs. The third value of a link is its installState: P1 in C1
  // and P2 in C2 are installed with 2, the other three links have 0. P2 is thus installed in one
  // of its two collections, P3 in none, and P4 belongs to C3 alone. P9 has no payload row, which
  // is allowed for the second ID of a constraint.
  seed +=
      "INSERT INTO nolt_collection VALUES ('C1', 'P1', 1, 1);"
      "INSERT INTO nolt_collection VALUES ('C2', 'P2', 2, 2);"
      "INSERT INTO nolt_collection VALUES ('C3', 'P4', 3, 3);"
      "INSERT INTO nolt_collection_payload VALUES ('C1', 'P1', 2, 1);"
      "INSERT INTO nolt_collection_payload VALUES ('C1', 'P2', 0, 1);"
      "INSERT INTO nolt_collection_payload VALUES ('C2', 'P2', 2, 2);"
      "INSERT INTO nolt_collection_payload VALUES ('C2', 'P3', 0, 2);"
      "INSERT INTO nolt_collection_payload VALUES ('C3', 'P4', 0, 3);"
      "INSERT INTO nolt_payload_constraint VALUES ('P1', 'P2', 0);"
      "INSERT INTO nolt_payload_constraint VALUES ('P3', 'P9', 1);"
      "INSERT INTO payload_data VALUES ('P1', 0, 'k', 'v');"
      "INSERT INTO payload_data VALUES ('P3', 5, 'k', 'v');"
      "INSERT INTO payload_data VALUES ('P4', 0, 'k', 'v');"
      "INSERT INTO collection_data VALUES ('C1', 0, 'k', 'v');"
      "INSERT INTO collection_data VALUES ('C3', 5, 'k', 'v');";
  // P3 appears once in each column, so deleting it must remove both pairs, whichever side it
  // stands on.
  if (db == Db::kVusk)
    seed +=
        "INSERT INTO upgraded_payloads VALUES ('P3', 'P1');"
        "INSERT INTO upgraded_payloads VALUES ('P4', 'P3');";
  else
    seed += "INSERT INTO domain_data VALUES (5, 'sub', 'k', 'v');";
  return seed;
}

// One statement run against the seeded rows, with the outcome expected from it.
struct TriggerCase {
  const char* name;
  Db db;
  const char* statement;
  const char* refusal;  // "" when the statement is allowed
  const char* check;    // a query on the database afterwards
  const char* expected;
};

// Expected counts start from Seed(): 5 links, 2 constraints, 3 payload data rows, 2 collection
// data rows, 3 collections and, in kVusk, 2 upgrade pairs. An allowed insert adds one, a refused
// one nothing. Deleting C3 takes P4 along in kKdw, leaving 3 of 4 payloads, while kVusk keeps it.
// The replace case depends on SQLite running no delete triggers for REPLACE unless
// recursive_triggers is on; if they ran, the installed link of P1 would refuse the statement.
const TriggerCase kTriggerCases[] = {
    {"collection data of an unknown collection", Db::kVusk,
     "INSERT INTO collection_data VALUES ('C9', 0, 'x', 'y')",
     "cti_collection_data: collectionID is invalid.", "SELECT count(*) FROM collection_data", "2"},
    {"collection data of a known collection", Db::kVusk,
     "INSERT INTO collection_data VALUES ('C2', 0, 'x', 'y')", "",
     "SELECT count(*) FROM collection_data", "3"},
    {"collection data moved to an unknown collection", Db::kVusk,
     "UPDATE collection_data SET collectionID = 'C9' WHERE collectionID = 'C1'",
     "ctu_collection_data: collectionID is invalid.",
     "SELECT collectionID FROM collection_data ORDER BY collectionID", "C1\nC3"},
    {"payload data of an unknown payload", Db::kKdw,
     "INSERT INTO payload_data VALUES ('P9', 0, 'x', 'y')",
     "cti_payload_data: payloadID is invalid.", "SELECT count(*) FROM payload_data", "3"},
    {"payload data moved to an unknown payload", Db::kVusk,
     "UPDATE payload_data SET payloadID = 'P9'", "ctu_payload_data: payloadID is invalid.",
     "SELECT count(*) FROM payload_data WHERE payloadID = 'P9'", "0"},
    {"payload data of a known payload", Db::kVusk,
     "INSERT INTO payload_data VALUES ('P2', 0, 'x', 'y')", "", "SELECT count(*) FROM payload_data",
     "4"},
    {"link to an unknown collection", Db::kVusk,
     "INSERT INTO nolt_collection_payload VALUES ('C9', 'P1', 0, 0)",
     "cti_nolt_collection_payload: collectionID is invalid.",
     "SELECT count(*) FROM nolt_collection_payload", "5"},
    {"link to an unknown payload", Db::kKdw,
     "INSERT INTO nolt_collection_payload VALUES ('C2', 'P9', 0, 0)",
     "cti_nolt_collection_payload: payloadID is invalid.",
     "SELECT count(*) FROM nolt_collection_payload", "5"},
    {"link moved to an unknown collection", Db::kVusk,
     "UPDATE nolt_collection_payload SET collectionID = 'C9' WHERE payloadID = 'P3'",
     "ctu_nolt_collection_payload: collectionID is invalid.",
     "SELECT collectionID FROM nolt_collection_payload WHERE payloadID = 'P3'", "C2"},
    {"link moved to an unknown payload", Db::kVusk,
     "UPDATE nolt_collection_payload SET payloadID = 'P9' WHERE payloadID = 'P3'",
     "ctu_nolt_collection_payload: payloadID is invalid.",
     "SELECT count(*) FROM nolt_collection_payload WHERE payloadID = 'P3'", "1"},
    {"a known link marked uninstalled", Db::kVusk,
     "UPDATE nolt_collection_payload SET installState = 0 WHERE payloadID = 'P1'", "",
     "SELECT installState FROM nolt_collection_payload WHERE payloadID = 'P1'", "0"},
    {"deleting an installed link", Db::kKdw,
     "DELETE FROM nolt_collection_payload WHERE collectionID = 'C1' AND payloadID = 'P1'",
     "ctd_nolt_collection_payload: Payload must be marked as uninstalled before removing",
     "SELECT count(*) FROM nolt_collection_payload", "5"},
    {"deleting an uninstalled link", Db::kVusk,
     "DELETE FROM nolt_collection_payload WHERE collectionID = 'C1' AND payloadID = 'P2'", "",
     "SELECT count(*) FROM nolt_collection_payload", "4"},
    {"constraint of an unknown payload", Db::kVusk,
     "INSERT INTO nolt_payload_constraint VALUES ('P9', 'P1', 0)",
     "cti_nolt_payload_constraint: payloadID is invalid.",
     "SELECT count(*) FROM nolt_payload_constraint", "2"},
    {"constraint moved to an unknown payload", Db::kKdw,
     "UPDATE nolt_payload_constraint SET payloadID = 'P9' WHERE payloadID = 'P1'",
     "ctu_nolt_payload_constraint: payloadID is invalid.",
     "SELECT count(*) FROM nolt_payload_constraint WHERE payloadID = 'P1'", "1"},
    {"constraint naming an unrecorded other payload", Db::kVusk,
     "INSERT INTO nolt_payload_constraint VALUES ('P2', 'P99', 2)", "",
     "SELECT count(*) FROM nolt_payload_constraint", "3"},
    {"collection whose driver payload is unrecorded", Db::kVusk,
     "INSERT INTO nolt_collection VALUES ('C8', 'P99', 0, 0)", "",
     "SELECT count(*) FROM nolt_collection", "4"},
    {"upgrade row naming unrecorded payloads", Db::kVusk,
     "INSERT INTO upgraded_payloads VALUES ('P77', 'P78')", "",
     "SELECT count(*) FROM upgraded_payloads", "3"},
    {"deleting a payload installed in one collection of two", Db::kVusk,
     "DELETE FROM nolt_payload WHERE payloadID = 'P2'",
     "ctd_nolt_collection_payload: Payload must be marked as uninstalled before removing",
     "SELECT collectionID FROM nolt_collection_payload WHERE payloadID = 'P2' ORDER BY 1",
     "C1\nC2"},
    {"deleting an uninstalled payload takes its rows and upgrade pairs", Db::kVusk,
     "DELETE FROM nolt_payload WHERE payloadID = 'P3'", "",
     "SELECT (SELECT count(*) FROM nolt_collection_payload WHERE payloadID = 'P3') || ',' || "
     "(SELECT count(*) FROM nolt_payload_constraint WHERE payloadID = 'P3') || ',' || "
     "(SELECT count(*) FROM payload_data WHERE payloadID = 'P3') || ',' || "
     "(SELECT count(*) FROM upgraded_payloads)",
     "0,0,0,0"},
    {"deleting a collection with an installed payload", Db::kVusk,
     "DELETE FROM nolt_collection WHERE collectionID = 'C1'",
     "ctd_nolt_collection_payload: Payload must be marked as uninstalled before removing",
     "SELECT count(*) FROM collection_data WHERE collectionID = 'C1'", "1"},
    {"deleting the last collection of a payload keeps it in installed products", Db::kVusk,
     "DELETE FROM nolt_collection WHERE collectionID = 'C3'", "",
     "SELECT (SELECT count(*) FROM nolt_payload WHERE payloadID = 'P4') || ',' || "
     "(SELECT count(*) FROM collection_data WHERE collectionID = 'C3')",
     "1,0"},
    {"deleting the last collection of a payload deletes it in product configuration", Db::kKdw,
     "DELETE FROM nolt_collection WHERE collectionID = 'C3'", "",
     "SELECT (SELECT count(*) FROM nolt_payload WHERE payloadID = 'P4') || ',' || "
     "(SELECT count(*) FROM payload_data WHERE payloadID = 'P4') || ',' || "
     "(SELECT count(*) FROM nolt_payload)",
     "0,0,3"},
    {"replacing a payload row keeps its links, relations and data", Db::kVusk,
     "INSERT OR REPLACE INTO nolt_payload VALUES ('P1', 'fam', 'other', '2.0', 'sig')", "",
     "SELECT (SELECT productName FROM nolt_payload WHERE payloadID = 'P1') || ',' || "
     "(SELECT count(*) FROM nolt_collection_payload WHERE payloadID = 'P1') || ',' || "
     "(SELECT count(*) FROM nolt_payload_constraint WHERE payloadID = 'P1') || ',' || "
     "(SELECT count(*) FROM payload_data WHERE payloadID = 'P1')",
     "other,1,1,1"},
};

TEST(VuskSchemas, TriggersRefuseAndAllowWhatTheyMust) {
  // One seeded file per kind; every case runs on its own copy.
  std::string seeds[2];
  for (Db db : {Db::kVusk, Db::kKdw}) {
    ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(db == Db::kVusk ? vuskOpenSession : kdwOpenSession));
    std::string file = db == Db::kVusk ? dbtest::VuskFile() : dbtest::KdwFile();
    // The session is closed by now, so the script runs on a finished file. Empty output is
    // required, as inserts return no rows.
    ASSERT_EQ("", Sqlite(file, Seed(db)));
    // The enum value is the index: kVusk is 0 and kKdw is 1. Adding a kind means enlarging the
    // array as well.
    seeds[static_cast<int>(db)] = file;
  }
  testsupport::TempDir scratch;
  int index = 0;
  for (const TriggerCase& test : kTriggerCases) {
    SCOPED_TRACE(test.name);
    const std::string& seed = seeds[static_cast<int>(test.db)];
    std::string name = "case" + std::to_string(index++) + ".db";
    std::string copy = scratch.Path() + "/" + name;
    std::string check = copy + ".check";
    // Two copies are needed because the statement runs twice. On a single file the second run
    // would start from rows the first had already changed, and the counts checked at the end would
    // no longer fit.
    std::filesystem::copy_file(seed, copy);
    std::filesystem::copy_file(seed, check);

    // The message, through a connection of the test's own.
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(check.c_str(), &raw));
    char* message = nullptr;
    int rc = sqlite3_exec(raw, test.statement, nullptr, nullptr, &message);
    // Copied before the buffer is freed. SQLite leaves the message null when the statement
    // succeeds, and sqlite3_free accepts null.
    std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(raw);
    if (*test.refusal) {
      // A trigger that raises an error gives the primary code SQLITE_CONSTRAINT. This connection
      // has not turned on extended result codes, so the plain comparison holds.
      EXPECT_EQ(SQLITE_CONSTRAINT, rc);
      EXPECT_EQ(test.refusal, text);
    } else {
      EXPECT_EQ(SQLITE_OK, rc) << text;
    }

    // The status, through the system's own store.
    {
      // Opened on the other copy, which the raw connection never touched. The inner scope ends the
      // store before the file is checked.
      VuskiDataStore store(scratch.Path(), name, test.db == Db::kVusk ? gVuskSchemas : gKdwSchemas,
                           false);
      ASSERT_EQ(kVuskStatusSuccess, store.state);
      // The statement is passed as an argument to "%s", so its own text is not read as a format
      // string.
      EXPECT_EQ(*test.refusal ? kVuskStatusConstraint : kVuskStatusSuccess,
                store.queryNR("%s", test.statement));
      // The commit must succeed after a refusal too: a refused statement fails alone and leaves
      // the store usable.
      EXPECT_EQ(kVuskStatusSuccess, store.commit());
    }
    // For a refusal this shows that nothing of the statement remained. P2 has a link with state 0
    // in C1 and one with state 2 in C2; deleting it is refused, and both links must still be
    // there, not just the installed one.
    EXPECT_EQ(test.expected, Sqlite(copy, test.check));
  }
}

// Seed() puts 5 into one row of each of the three data tables, and these lookups must find it by
// that number.
TEST(VuskSchemas, DomainColumnsMatchTheirNumberOnly) {
  ASSERT_EQ(kVuskStatusSuccess, OpenAndClose(kdwOpenSession));
  ASSERT_EQ("", Sqlite(dbtest::KdwFile(), Seed(Db::kKdw)));
  VuskiDataStore store(dbtest::BasePath("Velto KDW"), "kdw.db", gKdwSchemas, false);
  ASSERT_EQ(kVuskStatusSuccess, store.state);
  const char* value = nullptr;
  EXPECT_EQ(kVuskStatusSuccess,
            store.querySingle(&value, "SELECT value FROM domain_data WHERE domain = %d", 5));
  // The only domain_data row has domain 5, so 0 must match nothing. A lookup that took 0 to mean
  // any domain would find that row and fail here.
  EXPECT_EQ(kVuskStatusNotFound,
            store.querySingle(&value, "SELECT value FROM domain_data WHERE domain = %d", 0));
  EXPECT_EQ(kVuskStatusSuccess,
            store.querySingle(&value, "SELECT value FROM payload_data WHERE domain = %d", 5));
  EXPECT_EQ(kVuskStatusSuccess,
            store.querySingle(&value, "SELECT value FROM collection_data WHERE domain = %d", 5));
}

}  // namespace
