#pragma once
// A payload operation's script engine with its QIMGlobalsLC over a test
// engine whose completion values read as JSON, for tests that drive the
// native functions from script text, and readers of the database files of the running test's system
// root that go around the database layer (a plain SQLite connection each time).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "QIMScriptFixture.h"
#include "platform/SystemRoot.h"

namespace actionstest {

struct ScriptGlobals : QIMScriptFixture {
  explicit ScriptGlobals(std::map<std::string, std::string> const& clientProperties = {})
      : QIMScriptFixture(clientProperties) {}
  ~ScriptGlobals() {
    // An engine is never destroyed with commands on its stack.
    if (engine.GetPerformedCommandCount() > 0) engine.RollbackPerformedCommands();
  }

  // The completion value, evaluated in the global scope, as JSON text ("undefined" for undefined),
  // or "error <code>" when the evaluation failed.
  std::string Eval(std::string const& source) {
    return QIMScriptFixture::Eval(
        "(function () { var r = (0, eval)(" + Quoted(source) +
        "); return r === undefined ? 'undefined' : JSON.stringify(r); })()");
  }

  // The script text of a call and the error code it raised ("0" for none).
  std::string Code(std::string const& call) {
    return Eval("var c = 0; try { " + call + "; } catch (e) { c = e.code; } c");
  }

  static std::string Quote(std::string const& text) { return Quoted(text); }

  bool Logged(std::string const& text) const {
    for (auto const& line : log.lines)
      if (line.text == text) return true;
    return false;
  }
  bool LoggedAt(LogAppender::LogLevel level, std::string const& text) const {
    for (auto const& line : log.lines)
      if (line.text == text && line.level == level) return true;
    return false;
  }
  int CountContaining(std::string const& part) const {
    int count = 0;
    for (auto const& line : log.lines)
      if (line.text.find(part) != std::string::npos) ++count;
    return count;
  }
};

// Files below the database base folder of the system root the process
// points at now (a test may make a fresh one).
inline std::string DatabasePath(std::string const& relative) {
  return platform::SystemRoot::Path() + "/Library/Application Support/Velto/" + relative;
}
inline std::string VuskDb() { return DatabasePath("vusk/vusk.db"); }
inline std::string KdwDb() { return DatabasePath("Velto KDW/kdw.db"); }
inline std::string CacheDb() { return DatabasePath("Velto KDW/cache/cache.db"); }
inline std::string UninstallDb(std::string const& key) {
  return DatabasePath("Uninstall/" + key + ".db");
}

// The rows of `sql` in `file`: columns joined by "|", rows ended by ";";
// "<error: ...>" when the file or statement cannot be used.
inline std::string Rows(std::string const& file, std::string const& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "<error: open>";
  }
  sqlite3_stmt* statement = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    out = std::string("<error: ") + sqlite3_errmsg(db) + ">";
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        if (c > 0) out += "|";
        auto text = reinterpret_cast<char const*>(sqlite3_column_text(statement, c));
        out += text ? text : "NULL";
      }
      out += ";";
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return out;
}

// Runs statements on `file` outside the system (to plant rows or triggers).
inline void Exec(std::string const& file, std::string const& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << file;
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message << " in " << sql;
}

// Every row of every table of a database file, for before/after comparisons.
inline std::string Dump(std::string const& file) {
  std::string tables =
      Rows(file, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  std::string out;
  std::size_t start = 0;
  while (start < tables.size()) {
    std::size_t end = tables.find(';', start);
    // An error text in place of the list names no table.
    if (end == std::string::npos) return out + tables + "\n";
    std::string table = tables.substr(start, end - start);
    std::string rows = Rows(file, "SELECT * FROM \"" + table + "\"");
    std::vector<std::string> sorted;
    for (std::size_t from = 0, to; from < rows.size(); from = to + 1) {
      to = rows.find(';', from);
      sorted.push_back(rows.substr(from, to - from));
    }
    std::sort(sorted.begin(), sorted.end());
    out += table + ":";
    for (auto const& row : sorted) out += " " + row + ";";
    out += "\n";
    start = end + 1;
  }
  return out;
}

}  // namespace actionstest
