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
// never as the format. The bound queries take a statement text that is a
// constant of the code, with "?" where each value goes; the connection keeps
// each such statement compiled for its next use.

#include <sqlite3.h>

#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "database/VuskSchemas.h"
#include "database/VuskTypes.h"
#include "database/VuskiPool.h"

// One value for one "?" of a bound query: text (NULL binds SQL NULL) or a
// whole number. Text is not copied: it must outlive the query call.
class VuskiBound {
 public:
  VuskiBound(char const* text) : text_(text), isText_(true) {}  // NOLINT: implicit by design
  template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
  VuskiBound(T number) : number_(static_cast<std::int64_t>(number)) {}  // NOLINT
  int bindTo(sqlite3_stmt* statement, int index) const;

 private:
  char const* text_ = nullptr;
  std::int64_t number_ = 0;
  bool isText_ = false;
};
using VuskiBindings = std::initializer_list<VuskiBound>;

class VuskiDataStore {
 public:
  // A store with no connection: state 1, empty names.
  VuskiDataStore();
  // Opens (creating when needed) `name` in `dir`; `state` tells how it went.
  // `schemas` must outlive the store. A shared store is one that other users
  // may write (the product-configuration cache): its folder is world-writable,
  // so its file is opened without following links.
  VuskiDataStore(std::string dir, std::string name, const VuskiSchemaList* schemas, bool shared);
  // The same, refusing a link anywhere on the way to the file when
  // `noFollowLinks` is set (databases attached to the connection later are
  // opened the same way).
  VuskiDataStore(std::string dir, std::string name, const VuskiSchemaList* schemas, bool shared,
                 bool noFollowLinks);
  // A store on `host`'s connection, for the database attached to it as
  // `schemaName` (a name of the code, never outside input): its own results
  // and statements, the host's transaction. It must go before the host.
  VuskiDataStore(VuskiDataStore& host, std::string schemaName);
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

  // The same three with bound values, and one that copies the first row's
  // `columns` columns into `fields` (8 when there is no row, 12 when the
  // statement has another number of columns). Statuses are those of the
  // formatted queries.
  vuskStatus boundNR(char const* sql, VuskiBindings values);
  vuskStatus boundSingle(char const** out, char const* sql, VuskiBindings values);
  vuskStatus boundList(char const*** out, char const* sql, VuskiBindings values);
  vuskStatus boundRow(char const** fields, int columns, char const* sql, VuskiBindings values);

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
  bool noFollowLinks = false;
  // The name under which this store's database is reached on its connection.
  std::string schema = "main";
  // Works on another store's connection (see the constructor).
  bool borrowed = false;

  // `table` of this store's database, qualified by its schema name.
  std::string table(char const* name) const;

 private:
  vuskStatus finish(sqlite3_stmt* statement, int stepResult, vuskStatus status);
  // A compiled statement for `sql` with `values` bound, from the cache when it
  // has one that is not in use; `cached` tells whether it goes back there.
  vuskStatus bound(sqlite3_stmt** statement, bool* cached, char const* sql, VuskiBindings values);
  vuskStatus release(sqlite3_stmt* statement, bool cached, int stepResult, vuskStatus status);
  void forgetStatements();

  // Keyed by the statement's own copy of its text (sqlite3_sql).
  std::unordered_map<std::string_view, sqlite3_stmt*> statements_;
};
