/*
 * Starts a program in a child process with a filtered environment and learns through a pipe
 * whether the exec worked. Perform prepares the argument and environment arrays, forks, reads the
 * pipe, and then returns or waits for the child according to `noWait_`. A failed exec and a
 * nonzero exit status are logged, yet the command still succeeds.
 */
#include "actions/QIMSpawnCommand.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "actions/QIMCommandLines.h"
#include "foundation/ExecUtils.h"
#include "platform/ChildProcess.h"
#include "platform/UniqueFd.h"

extern char** environ;

namespace {

// The only variables that reach the program, by exact name.
bool PassesToProgram(char const* entry) {
  static char const* const kNames[] = {"__CF_USER_TEXT_ENCODING", "SECURITYSESSIONID"};
  char const* equals = std::strchr(entry, '=');
  // Comparing lengths as well as characters rules out prefixes: "SECURITYSESSIONID2=x" has a name
  // of 18 characters against 17 and is dropped. An entry without "=" is compared as a whole.
  std::size_t nameLength = equals ? std::size_t(equals - entry) : std::strlen(entry);
  for (char const* name : kNames) {
    if (std::strlen(name) == nameLength && std::strncmp(entry, name, nameLength) == 0) return true;
  }
  return false;
}

// The errno that a child reports when its exec failed; 0 once the program runs.
int ReadExecFailure(platform::UniqueFd& reportRead) {
  int reported = 0;
  ssize_t got;
  do {
    // Blocks until the child writes an error number or the last write end closes. A successful
    // exec closes a close-on-exec descriptor, so the read then returns 0 bytes. An interrupting
    // signal just repeats the read.
    got = ::read(reportRead.Get(), &reported, sizeof reported);
  } while (got < 0 && errno == EINTR);
  // End of file, a read error or a short read all count as no reported failure.
  return got == ssize_t(sizeof reported) ? reported : 0;
}

}  // namespace

QIMSpawnCommand::QIMSpawnCommand(LogAppender& log, FileSystemPath const& executable, bool noWait,
                                 std::vector<std::string> const& arguments)
    : QIMCommand(log), executable_(executable), noWait_(noWait), arguments_(arguments) {}

bool QIMSpawnCommand::DoPerform() {
  std::string const& path = executable_.AsUTF8String();

  // Everything the child needs, and every line it would have logged, is made
  // here: after the fork only async-signal-safe calls are allowed, and another
  // thread may hold the allocator's or the log's lock at that moment.
  std::vector<std::string> argumentList{path};
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Preparing to spawn executable at \"%1%\"", path));
  for (auto const& argument : arguments_) {
    log_.AppendToLog(LogAppender::kLogDebug,
                     QIMCommandLines::Line("Preparing argument value \"%1%\"", argument));
    argumentList.push_back(argument);
  }
  std::vector<char> block;
  std::vector<char*> argv;
  ExecUtils::FormExecArgv(argumentList, block, argv);
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (PassesToProgram(*entry)) environment.emplace_back(*entry);
  }
  // Filled after `environment` is complete, because these pointers lead into its strings and a
  // growing vector could move them. The array must end with a null pointer.
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Spawning executable at \"%1%\" with arguments", path));

  platform::UniqueFd reportRead, reportWrite;
  platform::SpawnPlan plan;
  plan.path = argv[0];
  plan.argv = argv.data();
  plan.envp = envp.data();
  // Without a pipe the program is still spawned; a failed exec then just goes without its own log
  // line.
  if (platform::MakePipe(reportRead, reportWrite)) plan.execErrorFd = reportWrite.Get();
  plan.exitWithExecErrno = true;
  pid_t pid = platform::Spawn(plan);
  if (pid < 0) {
    log_.AppendToLog(LogAppender::kLogError,
                     QIMCommandLines::Line("Unable to spawn process \"%1%\"", path));
    return false;
  }
  // The parent must close its write end before reading. Otherwise the pipe would never reach end
  // of file and the read would hang after a successful exec.
  reportWrite.Reset();
  // There is no return here: the child exists even though its exec failed, so a waiting command
  // still has to collect it below.
  if (reportRead && ReadExecFailure(reportRead) != 0)
    log_.AppendToLog(LogAppender::kLogError,
                     QIMCommandLines::Line("Unable to exec \"%1%\" from forked process", path));

  // Reached after the pipe has been read, so even without waiting an exec failure has been logged
  // by now.
  if (noWait_) return true;

  int status = 0;
  if (!platform::WaitForChild(pid, status)) {
    log_.AppendToLog(
        LogAppender::kLogError,
        QIMCommandLines::Line("Non-standard exit for spawned process \"%1%\" with error \"%2%\"",
                              path, -1));
    return false;
  }
  // A program ended by a signal has no exit status, so it gets no line here, and the command
  // succeeds all the same.
  if (WIFEXITED(status))
    log_.AppendToLog(LogAppender::kLogWarning,
                     QIMCommandLines::Line("Spawned process \"%1%\" exited with status \"%2%\"",
                                           path, WEXITSTATUS(status)));
  return true;
}

bool QIMSpawnCommand::DoRollback() {
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Spawn of \"%1%\" ignored", executable_.AsUTF8String()));
  return true;
}
