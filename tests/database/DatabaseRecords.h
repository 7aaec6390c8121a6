#pragma once
// Test helpers that write and read installed-products records inside an open
// session, shared by the tests of every subsystem that keeps such records.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "database/VuskInterface.h"
#include "database/VuskiDataStore.h"

namespace dbtest {

// Records `code` in `collection` with its declared conflicts and upgrades,
// marked installed there unless told otherwise.
inline void AddPayload(vuskiSession* session, const char* collection, const char* code,
                       std::vector<const char*> conflicts = {},
                       std::vector<const char*> upgrades = {}, bool installed = true) {
  conflicts.push_back(nullptr);
  upgrades.push_back(nullptr);
  ASSERT_EQ(kVuskStatusSuccess, vuskAddPayload(session, collection, code, "family", "name", "1.0",
                                               "build", conflicts.data(), upgrades.data()));
  if (installed) {
    ASSERT_EQ(kVuskStatusSuccess, vuskSetInstallState(session, collection, code, 2));
  }
}

// The rows of `sql` as the store sees them: columns joined by "|", each row
// ended by ";"; "<error>" when the statement does not compile.
inline std::string Rows(VuskiDataStore& store, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (store.prepare(&statement, "%s", sql) != kVuskStatusSuccess) return "<error>";
  std::string out;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      if (c > 0) out += "|";
      const unsigned char* text = sqlite3_column_text(statement, c);
      out += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
    }
    out += ";";
  }
  sqlite3_finalize(statement);
  return out;
}

}  // namespace dbtest
