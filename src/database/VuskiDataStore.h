#pragma once
// One connection to one database file, and the memory of every result handed
// out through it.
//
// The store opens its file when it is built, creating the folders (root only)
// and installing or upgrading the schema from its schema table. Every change
// opens a deferred transaction by itself that lasts until commit(), rollback()
// or the store's end; closing without a commit discards it.
//
// Threads: a store belongs to one thread at a time; it has no locks. Separate
// stores are separate connections, serialised by SQLite's file locks with a
// busy timeout of 2000 ms.
//
// Statement formats follow SQLite's printf rules: text values go in as '%q'.
// A statement that is already complete must be passed as the argument of "%s",
// never as the format.

#include <sqlite3.h>

#include <cstdarg>
#include <string>

#include "database/VuskSchemas.h"
#include "database/VuskTypes.h"
#include "database/VuskiPool.h"

class VuskiDataStore {
 public:
  // A store with no connection: state 1, empty names.
  VuskiDataStore();
  // Opens (creating when needed) `name` in `dir`; `state` tells how it went.
  // `schemas` must outlive the store. A shared store is one that other users
  // may write (the product-configuration cache): its folder is world-writable,
  // so its file is opened without following links.
  VuskiDataStore(std::string dir, std::string name, const VuskiSchemaList* schemas, bool shared);
  ~VuskiDataStore();  // closes the connection (discarding what was not committed)

  VuskiDataStore(const VuskiDataStore&) = delete;
  VuskiDataStore& operator=(const VuskiDataStore&) = delete;

  vuskStatus dbOpen();
  vuskStatus dbClose();
  vuskStatus loadSchema(int version);

  // Compiles the statement; on success the caller owns *statement and must
  // finalize it. Opens the implicit transaction before an INSERT, UPDATE or
  // DELETE.
  vuskStatus prepare(sqlite3_stmt** statement, char const* format, ...);
  vuskStatus vprepare(sqlite3_stmt** statement, char const* format, va_list arguments);

  // A statement without result.
  vuskStatus queryNR(char const* format, ...);
  // The first column of the first row, copied into the pool: 8 and NULL when
  // there is no row; "" (empty_string) when the statement could not be
  // prepared; NULL with 0 when the value is NULL.
  vuskStatus querySingle(char const** out, char const* format, ...);
  // Every column of every row, row by row, in a NULL-terminated array in the
  // pool (a NULL value is a NULL entry); 8 and empty_list when there is none.
  vuskStatus queryList(char const*** out, char const* format, ...);

  // Commit or roll back the open transaction; 0 when there is none.
  vuskStatus commit();
  vuskStatus rollback();

  // What a result variable holds before a query has produced anything.
  static char const* const empty_string;
  static char const** const empty_list;

  int state = 1;  // 0 open; 1 closed or never opened; otherwise the failed open's status
  sqlite3* db = nullptr;
  bool noImplicitBegin = false;
  VuskiPool pool;
  std::string dir;
  std::string name;
  const VuskiSchemaList* schemas = nullptr;
  bool shared = false;

 private:
  vuskStatus finish(sqlite3_stmt* statement, int stepResult, vuskStatus status);
};
