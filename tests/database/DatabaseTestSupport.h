#pragma once
// Helpers shared by the database tests: where the files of the running test's
// system root are, a session closed at scope end, and the sqlite3 command-line
// tool as an independent reader of what the system wrote.

#include <sys/stat.h>

#include <string>

#include "database/VuskSession.h"

namespace dbtest {

// Real path of a file or folder below the database base folder ("" for the
// base folder itself).
std::string BasePath(const std::string& relative = "");
std::string VuskFile();    // "vusk/vusk.db"
std::string KdwFile();     // "Velto KDW/kdw.db"
std::string CacheFile();   // "Velto KDW/cache/cache.db"
std::string BackupFile();  // "backup/vusk.db"

// Runs the sqlite3 tool on `file` with `sql`; its standard output, lines
// joined by "\n" without the last newline. Rows print as "a|b".
std::string Sqlite(const std::string& file, const std::string& sql);

struct stat StatOf(const std::string& path);  // zero-filled when it fails
mode_t ModeOf(const std::string& path);       // permission bits incl. sticky

// Closes the session at scope end unless released.
class SessionGuard {
 public:
  SessionGuard() = default;
  ~SessionGuard();
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;
  vuskiSession** out() { return &session_; }
  vuskiSession* get() const { return session_; }
  vuskStatus Close();  // closes now; the status of the close
 private:
  vuskiSession* session_ = nullptr;
};

// Runs `body` in a forked child that has dropped to the unprivileged user
// "nobody"; the child's exit status (body's result), or -1.
int RunAsNobody(int (*body)());

}  // namespace dbtest
