/*
 * Exercises a database of path aliases and token volumes that is kept in one file per key. A test
 * creates the object, opens it, writes through it, and reads back through the same object or, for
 * committed data, with the sqlite3 tool on the file. Writes stay pending until Commit; Rollback, a
 * second successful Open and destruction drop them. Several checks start from stale output values,
 * to pin down whether a call replaces, clears or keeps what the caller passed in.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "DatabaseTestSupport.h"
#include "database/UninstallDBAccess.h"
#include "database/VuskSession.h"
#include "support/TestSystemRoot.h"

using dbtest::Sqlite;
using TokenVolumeData = UninstallDBAccess::TokenVolumeData;

namespace {

// The key is used as the file name, so "first" lives in Uninstall/first.db below the base folder.
std::string UninstallFile(const std::string& key) {
  return dbtest::BasePath("Uninstall/" + key + ".db");
}

// Gives null when either creating or opening fails, so callers assert the pointer before they use
// it.
std::shared_ptr<UninstallDBAccess> Opened(const std::string& key = "com.example.payload") {
  std::shared_ptr<UninstallDBAccess> db;
  if (UninstallDBAccess::Create(key, db) != kVuskStatusSuccess) return nullptr;
  if (db->Open() != kVuskStatusSuccess) return nullptr;
  return db;
}

// Each bad key is tried twice: through Create, which must leave the caller's pointer as it was,
// and through the constructor, which accepts the key so that the refusal comes from Open.
TEST(UninstallDBAccess, KeysThatCouldLeaveTheFolderAreRefused) {
  std::shared_ptr<UninstallDBAccess> kept = std::make_shared<UninstallDBAccess>("kept");
  auto previous = kept;
  // The last key needs its explicit length of 3; without it the text would end at the zero byte
  // and become the valid key "a".
  const std::string keys[] = {"", ".", "..", "a/b", "../escape", "/abs", std::string("a\0b", 3)};
  for (const std::string& key : keys) {
    EXPECT_EQ(kVuskStatusInvalidArgument, UninstallDBAccess::Create(key, kept)) << key;
    EXPECT_EQ(previous, kept);
    UninstallDBAccess direct(key);
    EXPECT_EQ(kVuskStatusInvalidArgument, direct.Open()) << key;
    EXPECT_FALSE(direct.Exists()) << key;
  }
  // The refusals come before any folder is made, so not even the base folder exists yet.
  EXPECT_FALSE(std::filesystem::exists(dbtest::BasePath()));
  // Dots inside a name are fine.
  EXPECT_EQ(kVuskStatusSuccess, UninstallDBAccess::Create("...", kept));
  EXPECT_NE(previous, kept);
}

TEST(UninstallDBAccess, EveryOperationNeedsOpenFirst) {
  std::shared_ptr<UninstallDBAccess> db;
  ASSERT_EQ(kVuskStatusSuccess, UninstallDBAccess::Create("payload", db));
  // Creating the object makes no file; that is left to Open.
  EXPECT_FALSE(db->Exists());
  UninstallDBAccess::Value value;
  std::map<std::string, std::string> paths;
  TokenVolumeData data("t", "", "");
  UninstallDBAccess::TokenVolumeSet tokens;
  // The calls run while this array is being initialised, so every status has been collected before
  // the loop checks the first one.
  struct Case {
    const char* name;
    vuskStatus status;
  } const cases[] = {
      {"commit", db->Commit()},
      {"rollback", db->Rollback()},
      {"query", db->Query(std::string("SELECT 1"))},
      {"value query", db->Query(value, "SELECT 1")},
      {"set", db->SetAliasDataForPath("/p", "a")},
      {"get", db->GetAliasDataForPath("/p", value)},
      {"all paths", db->GetAliasDataForAllPaths(paths)},
      {"token", db->GetTokenVolumeDataForToken(data)},
      {"all tokens", db->GetTokenVolumeDataForAllTokens(tokens)},
  };
  for (const Case& test : cases) EXPECT_EQ(kVuskStatusFailure, test.status) << test.name;
}

TEST(UninstallDBAccess, OpenCreatesTheFileWithItsTablesOwnerAndModes) {
  auto db = Opened();
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->Exists());
  std::string file = UninstallFile("com.example.payload");
  // The list is compared whole, so an additional table fails the test as much as a missing one.
  EXPECT_EQ("kdw_meta\npath_aliases\ntoken_volumes",
            Sqlite(file, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
  EXPECT_EQ("ok", Sqlite(file, "PRAGMA integrity_check"));
  EXPECT_EQ(0755u, dbtest::ModeOf(dbtest::BasePath("Uninstall")));
  EXPECT_EQ(0644u, dbtest::ModeOf(file));
  // Only root can give a file to another owner or to any group, so ownership is checked just for
  // root.
  if (::geteuid() == 0) {
    EXPECT_EQ(80u, dbtest::StatOf(file).st_gid);
    EXPECT_EQ(0u, dbtest::StatOf(file).st_uid);
  }
}

TEST(UninstallDBAccess, RelocationDataIsStoredReadAndDeletedPerPayload) {
  auto first = Opened("first");
  auto second = Opened("second");
  ASSERT_TRUE(first && second);
  // Texts that would break a statement used as a format or left unquoted.
  const std::string paths[] = {"/Applications/O'Brien's App.app", "/tmp/100% %s%n%x",
                               "/Library/Ünïcødé/日本語", "/x'); DROP TABLE path_aliases; --"};
  for (const std::string& path : paths)
    ASSERT_EQ(kVuskStatusSuccess, first->SetAliasDataForPath(path, "alias of " + path)) << path;
  // Writing a path again overwrites its alias, so paths[0] appears once below, with "second
  // value".
  ASSERT_EQ(kVuskStatusSuccess, first->SetAliasDataForPath(paths[0], "second value"));
  ASSERT_EQ(kVuskStatusSuccess, second->SetAliasDataForPath("/only/in/second", "a"));

  UninstallDBAccess::Value value;
  ASSERT_EQ(kVuskStatusSuccess, first->GetAliasDataForPath(paths[1], value));
  ASSERT_TRUE(value);
  EXPECT_EQ("alias of " + paths[1], *value);
  EXPECT_EQ(kVuskStatusNotFound, first->GetAliasDataForPath("/only/in/second", value));
  // A failed lookup clears the value, which still held the alias from the lookup before.
  EXPECT_FALSE(value);

  // The stale entry shows that a successful read replaces the map and does not merge into it.
  std::map<std::string, std::string> all{{"stale", "entry"}};
  ASSERT_EQ(kVuskStatusSuccess, first->GetAliasDataForAllPaths(all));
  std::map<std::string, std::string> expected{{paths[0], "second value"},
                                              {paths[1], "alias of " + paths[1]},
                                              {paths[2], "alias of " + paths[2]},
                                              {paths[3], "alias of " + paths[3]}};
  EXPECT_EQ(expected, all);

  ASSERT_EQ(kVuskStatusSuccess, first->DeleteAliasDataForPath(paths[2]));
  EXPECT_EQ(kVuskStatusNotFound, first->GetAliasDataForPath(paths[2], value));
  ASSERT_EQ(kVuskStatusSuccess, first->DeleteAliasDataForAllPaths());
  // When there is nothing to read, the map keeps its content, unlike the single value above, which
  // is cleared.
  all = {{"kept", "as it was"}};
  EXPECT_EQ(kVuskStatusNotFound, first->GetAliasDataForAllPaths(all));
  EXPECT_EQ((std::map<std::string, std::string>{{"kept", "as it was"}}), all);
  ASSERT_EQ(kVuskStatusSuccess, first->Commit());
  ASSERT_EQ(kVuskStatusSuccess, second->Commit());
  // Deleting everything through the first object has not reached the second key's file.
  EXPECT_EQ("/only/in/second|a",
            Sqlite(UninstallFile("second"), "SELECT installPath, aliasData FROM path_aliases"));
}

TEST(UninstallDBAccess, TokenVolumesAreKeptInByteOrderOfTheirToken) {
  auto db = Opened();
  ASSERT_TRUE(db);
  for (const char* token : {"b", "B", "a'%q", "ä"})
    ASSERT_EQ(kVuskStatusSuccess,
              db->SetTokenVolumeData(TokenVolumeData(token, std::string("/Volumes/") + token,
                                                     std::string("alias ") + token)));
  // This replaces the volume of the existing token "b", so the set still has four entries.
  ASSERT_EQ(kVuskStatusSuccess, db->SetTokenVolumeData(TokenVolumeData("b", "/Volumes/new", "n")));
  UninstallDBAccess::TokenVolumeSet tokens{TokenVolumeData("stale", "", "")};
  ASSERT_EQ(kVuskStatusSuccess, db->GetTokenVolumeDataForAllTokens(tokens));
  std::string order;
  for (const auto& data : tokens) order += data.token + "=" + data.volumePath + ";";
  // Upper case sorts before lower case, and the UTF-8 bytes of "ä" come last: 0x42, 0x61, 0x62,
  // then 0xC3. An ordering that ignores case or follows a language would give another string.
  EXPECT_EQ("B=/Volumes/B;a'%q=/Volumes/a'%q;b=/Volumes/new;ä=/Volumes/ä;", order);

  // The token is the search key, and the other two fields are output: overwritten on a match, left
  // alone when the token is unknown.
  TokenVolumeData known("a'%q", "old", "old");
  ASSERT_EQ(kVuskStatusSuccess, db->GetTokenVolumeDataForToken(known));
  EXPECT_EQ("/Volumes/a'%q", known.volumePath);
  EXPECT_EQ("alias a'%q", known.volumeAliasData);
  TokenVolumeData unknown("zzz", "unchanged", "unchanged");
  EXPECT_EQ(kVuskStatusNotFound, db->GetTokenVolumeDataForToken(unknown));
  EXPECT_EQ("unchanged", unknown.volumePath);
  EXPECT_EQ("unchanged", unknown.volumeAliasData);

  ASSERT_EQ(kVuskStatusSuccess, db->DeleteTokenVolumeDataForToken("B"));
  // The assignment inside the call resets `unknown` to token "B" and passes that same object on.
  EXPECT_EQ(kVuskStatusNotFound,
            db->GetTokenVolumeDataForToken(unknown = TokenVolumeData("B", "", "")));
  ASSERT_EQ(kVuskStatusSuccess, db->DeleteTokenVolumeDataForAllTokens());
  EXPECT_EQ(kVuskStatusNotFound, db->GetTokenVolumeDataForAllTokens(tokens));
  EXPECT_EQ(4u, tokens.size());  // left as it was
}

TEST(UninstallDBAccess, UncommittedWritesAreDiscardedOnDestructionAndRollback) {
  {
    auto db = Opened();
    ASSERT_TRUE(db);
    ASSERT_EQ(kVuskStatusSuccess, db->SetAliasDataForPath("/committed", "c"));
    ASSERT_EQ(kVuskStatusSuccess, db->Commit());
    ASSERT_EQ(kVuskStatusSuccess, db->SetAliasDataForPath("/rolled-back", "r"));
    ASSERT_EQ(kVuskStatusSuccess, db->Rollback());
    ASSERT_EQ(kVuskStatusSuccess, db->SetAliasDataForPath("/discarded", "d"));
    ASSERT_EQ(kVuskStatusSuccess, db->DeleteAliasDataForPath("/committed"));
    // A second open replaces the connection and discards the same way.
    ASSERT_EQ(kVuskStatusSuccess, db->Open());
    ASSERT_EQ(kVuskStatusSuccess, db->SetAliasDataForPath("/discarded-too", "d"));
  }
  // Of the four paths written only the first is left. Its deletion was still pending when the
  // second Open replaced the connection, and "/discarded-too" was pending when the scope ended.
  EXPECT_EQ("/committed",
            Sqlite(UninstallFile("com.example.payload"), "SELECT installPath FROM path_aliases"));
}

TEST(UninstallDBAccess, AFailedReopenKeepsTheEarlierConnection) {
  auto db = Opened();
  ASSERT_TRUE(db);
  ASSERT_EQ(kVuskStatusSuccess, db->SetAliasDataForPath("/p", "a"));
  ASSERT_EQ(kVuskStatusSuccess, db->Commit());
  // The version is changed from outside the object. The commit above has ended its write
  // transaction, so the tool can get the write lock.
  Sqlite(UninstallFile("com.example.payload"),
         "UPDATE kdw_meta SET value = '2' WHERE key = 'schema_compatibility_version'");
  EXPECT_EQ(kVuskStatusSchemaTooNew, db->Open());
  UninstallDBAccess::Value value;
  // Reading still works because the refused Open did not give up the connection it was meant to
  // replace.
  ASSERT_EQ(kVuskStatusSuccess, db->GetAliasDataForPath("/p", value));
  EXPECT_EQ("a", *value);
}

TEST(UninstallDBAccess, ACommitRefreshesTheInstalledProductsBackup) {
  vuskiSession* session = nullptr;
  ASSERT_EQ(kVuskStatusSuccess, vuskOpenSession(&session));
  ASSERT_EQ(kVuskStatusSuccess, vuskCloseSession(session));
  // With the old backup gone, the file compared below can only come from the commit of the
  // uninstall database.
  std::filesystem::remove(dbtest::BackupFile());
  auto db = Opened();
  ASSERT_TRUE(db);
  EXPECT_EQ(kVuskStatusSuccess, db->Commit());  // nothing written
  EXPECT_EQ(dbtest::Sqlite(dbtest::VuskFile(), ".dump"),
            dbtest::Sqlite(dbtest::BackupFile(), ".dump"));
}

TEST(UninstallDBAccess, QueriesHandOutEveryColumnAndTellNullsApart) {
  auto db = Opened();
  ASSERT_TRUE(db);
  UninstallDBAccess::Row row{std::make_shared<std::string>("stale")};
  ASSERT_EQ(kVuskStatusSuccess, db->Query(row, "SELECT 'a', NULL, ''"));
  ASSERT_EQ(3u, row.size());
  EXPECT_EQ("a", *row[0]);
  // An SQL NULL arrives as a null pointer, while an empty text arrives as a pointer to an empty
  // string.
  EXPECT_FALSE(row[1]);
  ASSERT_TRUE(row[2]);
  EXPECT_EQ("", *row[2]);
  UninstallDBAccess::Value value = std::make_shared<std::string>("stale");
  // A row holding NULL is a success with a null value, so callers need the status to tell it from
  // a missing row.
  EXPECT_EQ(kVuskStatusSuccess, db->Query(value, "SELECT NULL"));
  EXPECT_FALSE(value);
  std::vector<UninstallDBAccess::Row> rows;
  EXPECT_EQ(kVuskStatusNotFound, db->Query(rows, "SELECT * FROM path_aliases"));
  EXPECT_EQ(kVuskStatusDatabaseError, db->Query(std::string("NOT SQL")));
  // A broken table rule has its own status, apart from the general one for text that is not SQL.
  EXPECT_EQ(kVuskStatusConstraint,
            db->Query(std::string("INSERT INTO path_aliases VALUES (NULL, 'x')")));
  // SQLValue doubles inner quotes and adds the outer ones, or gives a bare NULL for a null
  // pointer. SQLEscape only doubles quotes, so its caller supplies the outer pair. A percent sign
  // passes through unchanged.
  EXPECT_EQ("'it''s'", UninstallDBAccess::SQLValue(std::string("it's")));
  EXPECT_EQ("NULL", UninstallDBAccess::SQLValue(std::shared_ptr<std::string>()));
  EXPECT_EQ("'%'''", UninstallDBAccess::SQLValue(std::make_shared<std::string>("%'")));
  EXPECT_EQ("a''b", UninstallDBAccess::SQLEscape("a'b"));
}

}  // namespace
