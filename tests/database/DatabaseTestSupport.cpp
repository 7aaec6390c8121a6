/*
 * Locates the database files below the current test root, looks at them from outside through lstat
 * and the sqlite3 tool, and runs code as an unprivileged user. Each path goes through BasePath,
 * which asks for the current root on every call, so nothing is cached between tests.
 */
#include "DatabaseTestSupport.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "support/TestSystemRoot.h"

namespace dbtest {
std::string BasePath(const std::string& relative) {
  std::string base = testsupport::CurrentRoot().Resolve("/Library/Application Support") + "/Velto";
  return relative.empty() ? base : base + "/" + relative;
}

std::string VuskFile() { return BasePath("vusk/vusk.db"); }
std::string KdwFile() { return BasePath("Velto KDW/kdw.db"); }
std::string CacheFile() { return BasePath("Velto KDW/cache/cache.db"); }
std::string BackupFile() { return BasePath("backup/vusk.db"); }

std::string Sqlite(const std::string& file, const std::string& sql) {
  // Error output is merged in, so a failing statement returns its message as text and an equality
  // check shows it.
  std::string command = "sqlite3 -batch -noheader " + testsupport::ShellQuote(file) + " " +
                        testsupport::ShellQuote(sql) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "<popen failed>";
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct stat StatOf(const std::string& path) {
  struct stat st;
  std::memset(&st, 0, sizeof st);
  // lstat describes a symbolic link itself, not its target, which the tests with planted links
  // depend on.
  if (::lstat(path.c_str(), &st) != 0) std::memset(&st, 0, sizeof st);
  return st;
}

mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

SessionGuard::~SessionGuard() {
  if (session_) vuskCloseSession(session_);
}

vuskStatus SessionGuard::Close() {
  vuskiSession* session = session_;
  // Cleared before closing, so the destructor cannot close the same session again.
  session_ = nullptr;
  return vuskCloseSession(session);
}

int RunAsNobody(int (*body)()) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The test root is private to root; let the unprivileged child look in.
    ::chmod(testsupport::CurrentRoot().Path().c_str(), 0755);
    const gid_t nobodyGroup = 65534;
    const uid_t nobodyUser = 65534;
    // Groups go first, because after setuid the process no longer has the right to change them.
    // Exit code 100 marks a failed drop.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGroup) != 0 || ::setuid(nobodyUser) != 0 ||
        ::geteuid() == 0)
      ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace dbtest
