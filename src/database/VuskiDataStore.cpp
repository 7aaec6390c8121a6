#include "database/VuskiDataStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "database/VuskFiles.h"

namespace {

char const kEmptyString[] = "";
char const* kEmptyList[] = {nullptr};

constexpr int kBusyTimeoutMs = 2000;

struct SqliteFree {
  void operator()(char* text) const { sqlite3_free(text); }
};
using SqliteText = std::unique_ptr<char, SqliteFree>;

bool StartsWith(char const* text, char const* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A copy of a column's text in the pool; NULL with `failed` set when the pool
// could not grow.
char const* CopyColumn(VuskiPool& pool, sqlite3_stmt* statement, int column, bool& failed) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return nullptr;
  unsigned char const* text = sqlite3_column_text(statement, column);
  int length = sqlite3_column_bytes(statement, column);
  char const* copy = text ? pool.copy(text, static_cast<std::size_t>(length)) : nullptr;
  if (!copy) failed = true;
  return copy;
}

// Steps through the statement's rows, copying every column into `entries`;
// the result of the last step. Throws std::bad_alloc when `entries` cannot grow.
int CollectRows(VuskiPool& pool, sqlite3_stmt* statement, std::vector<char const*>& entries,
                bool& failed) {
  int columns = sqlite3_column_count(statement);
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    for (int column = 0; column < columns; ++column)
      entries.push_back(CopyColumn(pool, statement, column, failed));
  }
  return rc;
}

// What a query that ran to its end hands back: the copied columns as a list
// in the pool, ended by NULL; not-found when there were no rows.
vuskStatus PublishList(VuskiPool& pool, std::vector<char const*> const& entries, bool failed,
                       char const*** out) {
  if (failed) return kVuskStatusOutOfMemory;
  if (entries.empty()) return kVuskStatusNotFound;
  auto list = static_cast<char const**>(pool.malloc((entries.size() + 1) * sizeof(char const*)));
  if (!list) return kVuskStatusOutOfMemory;
  std::memcpy(list, entries.data(), entries.size() * sizeof(char const*));
  list[entries.size()] = nullptr;
  *out = list;
  return kVuskStatusSuccess;
}

// The library keeps a process-wide tally of its memory by default, under a
// global mutex taken on every allocation and release; with the system build's
// lookaside compiled out, compiling one statement makes dozens of them. Nothing
// here reads the tally or sets a heap limit, so it is turned off, once, before
// the library's first use in the process (all of it goes through the stores).
// Should the library have been started already, the call is refused and
// nothing changes.
void LeaveMemoryUncounted() {
  static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)configured;
}

}  // namespace

extern "C" vuskStatus vuskiSQLiteErrorMap(int sqliteResult) {
  switch (sqliteResult) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kVuskStatusSuccess;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return kVuskStatusAccessDenied;
    case SQLITE_BUSY:
      return kVuskStatusBusy;
    case SQLITE_NOMEM:
      return kVuskStatusOutOfMemory;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_NOTADB:
      return kVuskStatusIOError;
    case SQLITE_NOTFOUND:
    case SQLITE_EMPTY:
      return kVuskStatusNotFound;
    case SQLITE_CONSTRAINT:
      return kVuskStatusConstraint;
    default:
      return kVuskStatusDatabaseError;
  }
}

char const* const VuskiDataStore::empty_string = kEmptyString;
char const** const VuskiDataStore::empty_list = kEmptyList;

namespace {

// Opens `path` and reads its header, so a file that is no database shows now
// (SQLITE_NOTADB) and not at the first statement; closed again on failure.
int OpenConnection(std::string const& path, bool noFollow, sqlite3** out) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (noFollow) flags |= SQLITE_OPEN_NOFOLLOW;
  sqlite3* connection = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &connection, flags, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(connection, kBusyTimeoutMs);
    rc = sqlite3_exec(connection, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc == SQLITE_BUSY) rc = SQLITE_OK;  // another writer: the file is a database
  }
  if (rc != SQLITE_OK) {
    sqlite3_close(connection);
    return rc;
  }
  *out = connection;
  return SQLITE_OK;
}

}  // namespace

VuskiDataStore::VuskiDataStore() = default;

VuskiDataStore::VuskiDataStore(std::string dirIn, std::string nameIn,
                               const VuskiSchemaList* schemasIn, bool sharedIn)
    : VuskiDataStore(std::move(dirIn), std::move(nameIn), schemasIn, sharedIn, false) {}

VuskiDataStore::VuskiDataStore(std::string dirIn, std::string nameIn,
                               const VuskiSchemaList* schemasIn, bool sharedIn, bool noFollowIn)
    : dir(std::move(dirIn)),
      name(std::move(nameIn)),
      schemas(schemasIn),
      shared(sharedIn),
      noFollowLinks(noFollowIn) {
  state = dbOpen();
  if (state == kVuskStatusSuccess) vuskiSetDbAccess(dir, name, shared);
}

VuskiDataStore::VuskiDataStore(VuskiDataStore& host, std::string schemaName)
    : db(host.db), schemas(host.schemas), schema(std::move(schemaName)), borrowed(true) {
  state = db ? kVuskStatusSuccess : 1;
}

VuskiDataStore::~VuskiDataStore() { dbClose(); }

std::string VuskiDataStore::table(char const* tableName) const {
  return "\"" + schema + "\"." + tableName;
}

vuskStatus VuskiDataStore::dbOpen() {
  LeaveMemoryUncounted();
  std::string path;
  if (!vuskiPathAppend(dir, name, path)) return kVuskStatusInvalidArgument;

  // In the world-writable cache folder anyone may have put a link where the
  // file should be; only a regular file is taken, and never through a link.
  struct stat st;
  int present = shared ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
  if (present != 0 || !S_ISREG(st.st_mode) || (shared && st.st_nlink != 1)) {
    // In the shared folder a link, a FIFO or a second name of another file
    // (which could be anything) is moved aside below; elsewhere only root
    // could have put it there.
    if (present == 0 && !shared) return kVuskStatusFailure;
    // Root's folders are made by the check below, one level at a time without
    // following a link; the plain creation only says why others cannot.
    if (::geteuid() != 0) {
      vuskStatus status = vuskiCreatePath(dir);
      if (status != kVuskStatusSuccess) return status;
    }
  }
  vuskStatus checked = vuskiCheckDatabaseFiles(dir, name, shared);
  if (checked != kVuskStatusSuccess) return checked;

  sqlite3* connection = nullptr;
  int rc = OpenConnection(path, shared || noFollowLinks, &connection);
  if (rc == SQLITE_NOTADB && shared) {
    // Anyone may write the shared cache: bytes that are no database must not
    // keep every install from recording into it. Kept aside, never deleted.
    std::string moved;
    if (vuskiMoveDatabaseAside(dir, name, moved) == kVuskStatusSuccess) {
      vuskiWarn("The database " + path + " is not a database; moved it aside to " + moved +
                " and made it anew");
      rc = OpenConnection(path, shared || noFollowLinks, &connection);
    }
  }
  if (rc != SQLITE_OK) return vuskiSQLiteErrorMap(rc);

  db = connection;
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  state = kVuskStatusSuccess;

  int start = 1;
  vuskStatus pending = kVuskStatusSuccess;
  char const* version = nullptr;
  if (querySingle(&version, "SELECT value FROM kdw_meta WHERE key = 'schema_version'") ==
      kVuskStatusSuccess) {
    int stored = version ? std::atoi(version) : 0;
    char const* compatibility = nullptr;
    vuskStatus status = querySingle(
        &compatibility, "SELECT value FROM kdw_meta WHERE key = 'schema_compatibility_version'");
    if (status == kVuskStatusSuccess) {
      if (compatibility && std::atoi(compatibility) > kVuskiSchemaVersion) {
        dbClose();
        return kVuskStatusSchemaTooNew;
      }
    } else {
      pending = status;
    }
    start = stored + 1;
  }
  for (int v = start; v <= kVuskiSchemaVersion; ++v) {
    vuskStatus status = loadSchema(v);
    if (status != kVuskStatusSuccess) {
      dbClose();
      return status;
    }
  }
  if (pending != kVuskStatusSuccess) {
    dbClose();
    return pending;
  }
  return kVuskStatusSuccess;
}

vuskStatus VuskiDataStore::dbClose() {
  if (state != kVuskStatusSuccess || !db) return kVuskStatusSuccess;
  forgetStatements();
  if (borrowed) {
    // The connection is the host's.
    db = nullptr;
    state = 1;
    return kVuskStatusSuccess;
  }
  int rc = sqlite3_close(db);
  db = nullptr;
  state = 1;
  return vuskiSQLiteErrorMap(rc);
}

vuskStatus VuskiDataStore::loadSchema(int version) {
  if (!db) return kVuskStatusFailure;
  if (version < 1) return kVuskStatusInvalidArgument;
  for (int v = 1; v <= version; ++v)
    if (v > kVuskiSchemaSlots || !schemas || !schemas[v - 1]) return kVuskStatusIntegrityError;
  // Another process may be making the same new file at this moment: the
  // write lock is taken first and the version looked at again under it, so
  // the second one finds the schema in place instead of failing on it.
  vuskStatus begun = queryNR("BEGIN IMMEDIATE");
  if (begun != kVuskStatusSuccess) return begun;
  char const* stored = nullptr;
  if (querySingle(&stored, "SELECT value FROM kdw_meta WHERE key = 'schema_version'") ==
          kVuskStatusSuccess &&
      stored && std::atoi(stored) >= version)
    return queryNR("COMMIT");
  for (VuskiSchemaList statement = schemas[version - 1]; *statement; ++statement) {
    if (queryNR("%s", *statement) != kVuskStatusSuccess) {
      (void)queryNR("ROLLBACK");
      return kVuskStatusFailure;
    }
  }
  return queryNR("COMMIT");
}

vuskStatus VuskiDataStore::prepare(sqlite3_stmt** statement, char const* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vuskStatus status = vprepare(statement, format, arguments);
  va_end(arguments);
  return status;
}

vuskStatus VuskiDataStore::vprepare(sqlite3_stmt** statement, char const* format,
                                    va_list arguments) {
  *statement = nullptr;
  SqliteText text(sqlite3_vmprintf(format, arguments));
  if (!text) return kVuskStatusOutOfMemory;
  if (state != kVuskStatusSuccess || !db)
    return StartsWith(text.get(), "SELECT") ? kVuskStatusNotFound : state;
  if (sqlite3_get_autocommit(db) && !noImplicitBegin &&
      (StartsWith(text.get(), "INSERT ") || StartsWith(text.get(), "UPDATE ") ||
       StartsWith(text.get(), "DELETE "))) {
    vuskStatus status = queryNR("BEGIN");
    if (status != kVuskStatusSuccess) return status;
  }
  int rc = sqlite3_prepare(db, text.get(), -1, statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
    return vuskiSQLiteErrorMap(rc);
  }
  // Blank text compiles to nothing; there is nothing to run.
  if (!*statement) return kVuskStatusInvalidArgument;
  return kVuskStatusSuccess;
}

// Finalizes; with the legacy interface a failed step reports only ERROR and the
// finalize tells the real cause (a trigger's refusal is CONSTRAINT).
vuskStatus VuskiDataStore::finish(sqlite3_stmt* statement, int stepResult, vuskStatus status) {
  int rc = sqlite3_finalize(statement);
  if (rc != SQLITE_OK) return vuskiSQLiteErrorMap(rc);
  if (stepResult == SQLITE_ERROR) return kVuskStatusDatabaseError;
  return status;
}

vuskStatus VuskiDataStore::queryNR(char const* format, ...) {
  sqlite3_stmt* statement = nullptr;
  va_list arguments;
  va_start(arguments, format);
  vuskStatus status = vprepare(&statement, format, arguments);
  va_end(arguments);
  if (status != kVuskStatusSuccess) return status;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  status = (rc == SQLITE_DONE || rc == SQLITE_ERROR) ? kVuskStatusSuccess : vuskiSQLiteErrorMap(rc);
  return finish(statement, rc, status);
}

vuskStatus VuskiDataStore::querySingle(char const** out, char const* format, ...) {
  if (!out) return kVuskStatusInvalidArgument;
  *out = empty_string;
  sqlite3_stmt* statement = nullptr;
  va_list arguments;
  va_start(arguments, format);
  vuskStatus status = vprepare(&statement, format, arguments);
  va_end(arguments);
  if (status != kVuskStatusSuccess) return status;
  *out = nullptr;
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    bool failed = false;
    *out = CopyColumn(pool, statement, 0, failed);
    status = failed ? kVuskStatusOutOfMemory : kVuskStatusSuccess;
  } else if (rc == SQLITE_DONE) {
    status = kVuskStatusNotFound;
  } else if (rc == SQLITE_ERROR) {
    status = kVuskStatusSuccess;
  } else {
    status = vuskiSQLiteErrorMap(rc);
  }
  return finish(statement, rc, status);
}

vuskStatus VuskiDataStore::queryList(char const*** out, char const* format, ...) {
  if (!out) return kVuskStatusInvalidArgument;
  *out = empty_list;
  sqlite3_stmt* statement = nullptr;
  va_list arguments;
  va_start(arguments, format);
  vuskStatus status = vprepare(&statement, format, arguments);
  va_end(arguments);
  if (status != kVuskStatusSuccess) return status;

  std::vector<char const*> entries;
  bool failed = false;
  int rc;
  try {
    rc = CollectRows(pool, statement, entries, failed);
  } catch (const std::bad_alloc&) {
    rc = SQLITE_NOMEM;
    failed = true;
  }
  if (rc == SQLITE_DONE) {
    status = PublishList(pool, entries, failed, out);
  } else if (rc == SQLITE_ERROR) {
    status = kVuskStatusSuccess;
  } else {
    status = vuskiSQLiteErrorMap(rc);
  }
  return finish(statement, rc, status);
}

int VuskiBound::bindTo(sqlite3_stmt* statement, int index) const {
  if (!isText_) return sqlite3_bind_int64(statement, index, number_);
  if (!text_) return sqlite3_bind_null(statement, index);
  return sqlite3_bind_text(statement, index, text_, -1, SQLITE_STATIC);
}

void VuskiDataStore::forgetStatements() {
  for (auto& entry : statements_) sqlite3_finalize(entry.second);
  statements_.clear();
}

vuskStatus VuskiDataStore::bound(sqlite3_stmt** statement, bool* cached, char const* sql,
                                 VuskiBindings values) {
  *statement = nullptr;
  *cached = false;
  if (state != kVuskStatusSuccess || !db)
    return StartsWith(sql, "SELECT") ? kVuskStatusNotFound : state;
  if (sqlite3_get_autocommit(db) && !noImplicitBegin &&
      (StartsWith(sql, "INSERT ") || StartsWith(sql, "UPDATE ") || StartsWith(sql, "DELETE "))) {
    vuskStatus status = boundNR("BEGIN", {});
    if (status != kVuskStatusSuccess) return status;
  }
  sqlite3_stmt* compiled = nullptr;
  auto found = statements_.find(std::string_view(sql));
  if (found != statements_.end() && !sqlite3_stmt_busy(found->second)) {
    compiled = found->second;
    *cached = true;
  } else {
    // The cached copy may be in use by a caller further up; this use gets a
    // statement of its own.
    int rc = sqlite3_prepare_v2(db, sql, -1, &compiled, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(compiled);
      return vuskiSQLiteErrorMap(rc);
    }
    if (!compiled) return kVuskStatusInvalidArgument;
    if (found == statements_.end()) {
      // The key is the statement's own copy of its text; a text that compiles
      // to a shorter one (trailing blanks) is never found again and stays
      // uncached.
      try {
        *cached = statements_.emplace(std::string_view(sqlite3_sql(compiled)), compiled).second;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  int index = 0;
  for (const VuskiBound& value : values) {
    int rc = value.bindTo(compiled, ++index);
    if (rc != SQLITE_OK) {
      if (!*cached) sqlite3_finalize(compiled);
      return vuskiSQLiteErrorMap(rc);
    }
  }
  *statement = compiled;
  return kVuskStatusSuccess;
}

// A cached statement is reset for its next use and an uncached one finalized;
// either way the reset tells the real cause of a failed step, as the
// finalize of a formatted query does.
vuskStatus VuskiDataStore::release(sqlite3_stmt* statement, bool cached, int stepResult,
                                   vuskStatus status) {
  int rc = cached ? sqlite3_reset(statement) : sqlite3_finalize(statement);
  if (stepResult == SQLITE_ROW || stepResult == SQLITE_DONE)
    return rc == SQLITE_OK ? status : vuskiSQLiteErrorMap(rc);
  return vuskiSQLiteErrorMap(rc != SQLITE_OK ? rc : stepResult);
}

vuskStatus VuskiDataStore::boundNR(char const* sql, VuskiBindings values) {
  sqlite3_stmt* statement = nullptr;
  bool cached = false;
  vuskStatus status = bound(&statement, &cached, sql, values);
  if (status != kVuskStatusSuccess) return status;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  return release(statement, cached, rc, kVuskStatusSuccess);
}

vuskStatus VuskiDataStore::boundSingle(char const** out, char const* sql, VuskiBindings values) {
  if (!out) return kVuskStatusInvalidArgument;
  *out = empty_string;
  sqlite3_stmt* statement = nullptr;
  bool cached = false;
  vuskStatus status = bound(&statement, &cached, sql, values);
  if (status != kVuskStatusSuccess) return status;
  *out = nullptr;
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    bool failed = false;
    *out = CopyColumn(pool, statement, 0, failed);
    status = failed ? kVuskStatusOutOfMemory : kVuskStatusSuccess;
  } else {
    status = kVuskStatusNotFound;
  }
  return release(statement, cached, rc, status);
}

vuskStatus VuskiDataStore::boundRow(char const** fields, int columns, char const* sql,
                                    VuskiBindings values) {
  sqlite3_stmt* statement = nullptr;
  bool cached = false;
  vuskStatus status = bound(&statement, &cached, sql, values);
  if (status != kVuskStatusSuccess) return status;
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    status = kVuskStatusSuccess;
    if (sqlite3_column_count(statement) != columns) {
      status = kVuskStatusDatabaseError;
    } else {
      bool failed = false;
      for (int column = 0; column < columns && !failed; ++column)
        fields[column] = CopyColumn(pool, statement, column, failed);
      if (failed) status = kVuskStatusOutOfMemory;
    }
  } else {
    status = kVuskStatusNotFound;
  }
  return release(statement, cached, rc, status);
}

vuskStatus VuskiDataStore::boundList(char const*** out, char const* sql, VuskiBindings values) {
  if (!out) return kVuskStatusInvalidArgument;
  *out = empty_list;
  sqlite3_stmt* statement = nullptr;
  bool cached = false;
  vuskStatus status = bound(&statement, &cached, sql, values);
  if (status != kVuskStatusSuccess) return status;

  std::vector<char const*> entries;
  bool failed = false;
  int rc;
  try {
    rc = CollectRows(pool, statement, entries, failed);
  } catch (const std::bad_alloc&) {
    (void)release(statement, cached, SQLITE_DONE, kVuskStatusSuccess);
    return kVuskStatusOutOfMemory;
  }
  status = rc == SQLITE_DONE ? PublishList(pool, entries, failed, out) : kVuskStatusSuccess;
  return release(statement, cached, rc, status);
}

vuskStatus VuskiDataStore::commit() {
  if (state != kVuskStatusSuccess || !db || sqlite3_get_autocommit(db)) return kVuskStatusSuccess;
  return queryNR("COMMIT");
}

vuskStatus VuskiDataStore::rollback() {
  if (state != kVuskStatusSuccess || !db || sqlite3_get_autocommit(db)) return kVuskStatusSuccess;
  return queryNR("ROLLBACK");
}
