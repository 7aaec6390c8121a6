/*
 * Builds SQL text for the alias and token volume tables, runs it over one SQLite connection and
 * turns each outcome into a vuskStatus. The table methods quote their values with SQLValue and go
 * through one of the four Query overloads, which differ in how much of the result they keep.
 * Finish closes each statement that was prepared and settles its status. Open must succeed before
 * queries, Commit or Rollback, since these use the store and session it sets up. KeepCommittedCopy
 * and RestoreCommittedCopy work on whole databases instead of statements.
 */
#include "database/UninstallDBAccess.h"

#include <sqlite3.h>

#include <boost/format.hpp>
#include <memory>
#include <new>

#include "database/VuskFiles.h"
#include "database/VuskSchemas.h"
#include "database/VuskiDataStore.h"

namespace {

// The order of calls matters: the type is read before sqlite3_column_text may convert the value,
// and the byte count after it, so that it measures the converted text. Passing the length keeps
// embedded NULs. A null text for a value that is not NULL means SQLite ran out of memory.
UninstallDBAccess::Value ColumnValue(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return {};
  auto text = reinterpret_cast<char const*>(sqlite3_column_text(statement, column));
  if (!text) throw std::bad_alloc();
  return std::make_shared<std::string>(
      text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

UninstallDBAccess::Row ColumnValues(sqlite3_stmt* statement) {
  UninstallDBAccess::Row row;
  int columns = sqlite3_column_count(statement);
  for (int column = 0; column < columns; ++column) row.push_back(ColumnValue(statement, column));
  return row;
}

// Finalizes and turns the last step's result into the status; with the legacy
// interface a failed step says only ERROR and the finalize tells the cause.
vuskStatus Finish(sqlite3_stmt* statement, int stepResult, vuskStatus status) {
  int rc = sqlite3_finalize(statement);
  // An error from finalize wins over the status passed in, because it is the more precise one.
  if (rc != SQLITE_OK) return vuskiSQLiteErrorMap(rc);
  if (stepResult == SQLITE_ERROR) return kVuskStatusDatabaseError;
  return status;
}

// SQLITE_ERROR gives success only as a placeholder: Finish always replaces it, with the finalize
// error or with the database error. Use this result only as an argument to Finish.
vuskStatus StepStatus(int rc) {
  return rc == SQLITE_ERROR ? kVuskStatusSuccess : vuskiSQLiteErrorMap(rc);
}

bool HasNull(const UninstallDBAccess::Row& row) {
  for (const auto& value : row)
    if (!value) return true;
  return false;
}

// Runs a statement and hands its first row, if there is one, to read; no row
// is NOTFOUND.
template <typename Read>
vuskStatus QueryFirstRow(VuskiDataStore& store, const std::string& statement, Read read) {
  sqlite3_stmt* compiled = nullptr;
  vuskStatus status = store.prepare(&compiled, "%s", statement.c_str());
  if (status != kVuskStatusSuccess) return status;
  int rc = sqlite3_step(compiled);
  // One step is enough; finalizing drops any further rows.
  if (rc == SQLITE_ROW) {
    try {
      read(compiled);
      status = kVuskStatusSuccess;
    } catch (const std::bad_alloc&) {
      // Caught here so that the statement still reaches Finish; otherwise it would stay open on
      // the connection.
      status = kVuskStatusOutOfMemory;
    }
  } else {
    status = rc == SQLITE_DONE ? kVuskStatusNotFound : StepStatus(rc);
  }
  return Finish(compiled, rc, status);
}

}  // namespace

UninstallDBAccess::UninstallDBAccess(const std::string& keyIn) : key(keyIn) {}

// Members are destroyed in reverse order of declaration, so the session goes before the store it
// points at. Keep that order in the class.
UninstallDBAccess::~UninstallDBAccess() = default;

bool UninstallDBAccess::IsUsableKey(const std::string& candidate) {
  return !candidate.empty() && candidate != "." && candidate != ".." &&
         candidate.find('/') == std::string::npos && candidate.find('\0') == std::string::npos;
}

vuskStatus UninstallDBAccess::Create(const std::string& key,
                                     std::shared_ptr<UninstallDBAccess>& out) {
  if (!IsUsableKey(key)) return kVuskStatusInvalidArgument;
  out = std::make_shared<UninstallDBAccess>(key);
  return kVuskStatusSuccess;
}

bool UninstallDBAccess::FilePath(std::string& out) const {
  std::string folder;
  return IsUsableKey(key) && vuskiDatabaseFolder(VuskiDatabase::kUninstall, folder) &&
         vuskiPathAppend(folder, key + ".db", out);
}

bool UninstallDBAccess::Exists() {
  std::string file;
  return FilePath(file) && vuskiFileExists(file);
}

vuskStatus UninstallDBAccess::Open() {
  // The constructor is public and takes any key, so the check in Create is not enough.
  if (!IsUsableKey(key)) return kVuskStatusInvalidArgument;
  std::shared_ptr<vuskiSession> newSession;
  std::shared_ptr<VuskiDataStore> newStore;
  std::string folder;
  // Everything is built in locals first, so each early return leaves the current store and session
  // as they were.
  try {
    // The session only points at the store; the object owns both.
    newSession.reset(new vuskiSession{nullptr, kVuskiSessionUninstall});
    if (!vuskiDatabaseFolder(VuskiDatabase::kUninstall, folder)) return kVuskStatusFailure;
    newStore = std::make_shared<VuskiDataStore>(folder, key + ".db", gUninstallSchemas, false);
  } catch (const std::bad_alloc&) {
    return kVuskStatusFailure;
  }
  if (newStore->state != kVuskStatusSuccess) return newStore->state;
  newSession->store = newStore.get();
  // The session goes before the store it points at.
  session.reset();
  store = std::move(newStore);
  session = std::move(newSession);
  return kVuskStatusSuccess;
}

vuskStatus UninstallDBAccess::Commit() {
  if (!session) return kVuskStatusFailure;
  return vuskSessionCommit(session.get());
}

vuskStatus UninstallDBAccess::Rollback() {
  if (!session) return kVuskStatusFailure;
  return vuskSessionRollback(session.get());
}

vuskStatus UninstallDBAccess::KeepCommittedCopy() {
  // An earlier copy goes first, so after a failure none is kept, rather than an outdated one.
  committedCopy.reset();
  std::string file;
  if (!FilePath(file)) return kVuskStatusInvalidArgument;
  sqlite3* opened = nullptr;
  // Without the create flag a missing file is an error instead of a new empty database; NOFOLLOW
  // refuses a symbolic link.
  int rc =
      sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
  // SQLite can hand out a connection even when opening fails, so it gets its owner before rc is
  // checked. The same holds for the in-memory one below.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> reader(opened, sqlite3_close);
  if (rc != SQLITE_OK) return vuskiSQLiteErrorMap(rc);
  // Waits up to 2000 ms for a lock held by another connection before giving up.
  sqlite3_busy_timeout(reader.get(), 2000);
  opened = nullptr;
  rc = sqlite3_open(":memory:", &opened);
  std::shared_ptr<sqlite3> memory(opened, sqlite3_close);
  if (rc != SQLITE_OK) return vuskiSQLiteErrorMap(rc);
  vuskStatus status = vuskiSQLiteErrorMap(vuskiCopyDatabase(reader.get(), memory.get()));
  if (status == kVuskStatusSuccess) committedCopy = std::move(memory);
  return status;
}

vuskStatus UninstallDBAccess::RestoreCommittedCopy() {
  if (!committedCopy) return kVuskStatusNotFound;
  if (!store || !store->db) return kVuskStatusFailure;
  // Autocommit is off while a transaction is open. The copy is kept in this case, so the caller
  // can end the transaction and call again.
  if (!sqlite3_get_autocommit(store->db)) return kVuskStatusBusy;
  vuskStatus status = vuskiSQLiteErrorMap(vuskiCopyDatabase(committedCopy.get(), store->db));
  // Dropped even when copying back failed, so a second call finds no copy.
  committedCopy.reset();
  return status;
}

vuskStatus UninstallDBAccess::Query(const std::string& statement) {
  if (!store) return kVuskStatusFailure;
  sqlite3_stmt* compiled = nullptr;
  vuskStatus status = store->prepare(&compiled, "%s", statement.c_str());
  if (status != kVuskStatusSuccess) return status;
  int rc;
  // Rows are discarded, but stepping goes on so that the statement runs to its end.
  while ((rc = sqlite3_step(compiled)) == SQLITE_ROW) {
  }
  return Finish(compiled, rc, StepStatus(rc));
}

vuskStatus UninstallDBAccess::Query(Value& value, const std::string& statement) {
  if (!store) return kVuskStatusFailure;
  // An empty value has two meanings that only the status separates: success for a stored NULL,
  // NOTFOUND for no row.
  value.reset();
  return QueryFirstRow(*store, statement,
                       [&value](sqlite3_stmt* compiled) { value = ColumnValue(compiled, 0); });
}

vuskStatus UninstallDBAccess::Query(Row& row, const std::string& statement) {
  if (!store) return kVuskStatusFailure;
  row.clear();
  return QueryFirstRow(*store, statement,
                       [&row](sqlite3_stmt* compiled) { row = ColumnValues(compiled); });
}

// After an error partway, the rows read so far stay in the vector; only a success status means the
// result is complete.
vuskStatus UninstallDBAccess::Query(std::vector<Row>& rows, const std::string& statement) {
  if (!store) return kVuskStatusFailure;
  rows.clear();
  sqlite3_stmt* compiled = nullptr;
  vuskStatus status = store->prepare(&compiled, "%s", statement.c_str());
  if (status != kVuskStatusSuccess) return status;
  int rc;
  try {
    while ((rc = sqlite3_step(compiled)) == SQLITE_ROW) rows.push_back(ColumnValues(compiled));
    status = rc == SQLITE_DONE ? (rows.empty() ? kVuskStatusNotFound : kVuskStatusSuccess)
                               : StepStatus(rc);
  } catch (const std::bad_alloc&) {
    // The last step returned SQLITE_ROW; a code other than SQLITE_ERROR lets Finish keep the
    // out-of-memory status unless finalizing reports an error itself.
    rc = SQLITE_NOMEM;
    status = kVuskStatusOutOfMemory;
  }
  return Finish(compiled, rc, status);
}

vuskStatus UninstallDBAccess::GetAliasDataForPath(const std::string& installPath,
                                                  Value& aliasData) {
  // The format string is fixed and inserted text is not scanned again, so a path containing "%1%"
  // stays as it is.
  return Query(
      aliasData,
      boost::str(boost::format("SELECT aliasData FROM path_aliases WHERE installPath = %1%") %
                 SQLValue(installPath)));
}

vuskStatus UninstallDBAccess::SetAliasDataForPath(const std::string& installPath,
                                                  const std::string& aliasData) {
  // OR REPLACE removes an older row only where a unique constraint of the table is violated, so
  // one row per path depends on the schema.
  return Query(boost::str(
      boost::format("INSERT OR REPLACE INTO path_aliases (installPath,aliasData) VALUES(%1%,%2%)") %
      SQLValue(installPath) % SQLValue(aliasData)));
}

vuskStatus UninstallDBAccess::DeleteAliasDataForPath(const std::string& installPath) {
  return Query(boost::str(boost::format("DELETE FROM path_aliases WHERE installPath = %1%") %
                          SQLValue(installPath)));
}

vuskStatus UninstallDBAccess::GetAliasDataForAllPaths(std::map<std::string, std::string>& paths) {
  std::vector<Row> rows;
  vuskStatus status = Query(rows, "SELECT installPath,aliasData FROM path_aliases");
  if (status != kVuskStatusSuccess) return status;
  // Cleared only once the query has succeeded, which leaves the caller's map alone on NOTFOUND. A
  // NULL found in the loop below, however, returns with the map partly filled.
  paths.clear();
  for (const Row& row : rows) {
    if (row.size() != 2 || HasNull(row)) return kVuskStatusDatabaseError;
    paths.emplace(*row[0], *row[1]);
  }
  return kVuskStatusSuccess;
}

vuskStatus UninstallDBAccess::DeleteAliasDataForAllPaths() {
  return Query(std::string("DELETE FROM path_aliases"));
}

vuskStatus UninstallDBAccess::GetTokenVolumeDataForAllTokens(TokenVolumeSet& tokens) {
  std::vector<Row> rows;
  vuskStatus status = Query(rows, "SELECT token,volumePath,volumeAliasData FROM token_volumes");
  if (status != kVuskStatusSuccess) return status;
  tokens.clear();
  for (const Row& row : rows) {
    if (row.size() != 3 || HasNull(row)) return kVuskStatusDatabaseError;
    // Insert ignores a token that is already in the set, so the first row read would win.
    tokens.insert(TokenVolumeData(*row[0], *row[1], *row[2]));
  }
  return kVuskStatusSuccess;
}

// The token is the input and is not selected again, so column 0 is the volume path and column 1
// its alias data. Both are checked before either is assigned, so `data` is never half updated.
vuskStatus UninstallDBAccess::GetTokenVolumeDataForToken(TokenVolumeData& data) {
  Row row;
  vuskStatus status = Query(
      row,
      boost::str(
          boost::format("SELECT volumePath,volumeAliasData FROM token_volumes WHERE token = %1%") %
          SQLValue(data.token)));
  if (status != kVuskStatusSuccess) return status;
  if (row.size() != 2 || HasNull(row)) return kVuskStatusDatabaseError;
  data.volumePath = *row[0];
  data.volumeAliasData = *row[1];
  return kVuskStatusSuccess;
}

vuskStatus UninstallDBAccess::SetTokenVolumeData(const TokenVolumeData& data) {
  return Query(boost::str(
      boost::format("INSERT OR REPLACE INTO token_volumes (token,volumePath,volumeAliasData) "
                    "VALUES(%1%,%2%,%3%)") %
      SQLValue(data.token) % SQLValue(data.volumePath) % SQLValue(data.volumeAliasData)));
}

vuskStatus UninstallDBAccess::DeleteTokenVolumeDataForToken(const std::string& token) {
  return Query(
      boost::str(boost::format("DELETE FROM token_volumes WHERE token = %1%") % SQLValue(token)));
}

vuskStatus UninstallDBAccess::DeleteTokenVolumeDataForAllTokens() {
  return Query(std::string("DELETE FROM token_volumes"));
}

std::string UninstallDBAccess::SQLValue(const std::string& text) {
  return "'" + SQLEscape(text) + "'";
}

// The word is returned without quotes so that SQL reads it as the null value; the text "NULL"
// would become 'NULL', an ordinary string.
std::string UninstallDBAccess::SQLValue(std::shared_ptr<std::string> text) {
  return text ? SQLValue(*text) : std::string("NULL");
}

// For example, Bob's becomes Bob''s, and SQLValue makes 'Bob''s' of it, which SQLite reads back as
// Bob's. Escaping text twice would store the extra quote.
std::string UninstallDBAccess::SQLEscape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    escaped += c;
    if (c == '\'') escaped += '\'';
  }
  return escaped;
}
