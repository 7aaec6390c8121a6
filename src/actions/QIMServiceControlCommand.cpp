/*
 * Drives a daemon through launchctl, using paths derived once from the service name: a job file
 * and a pid file. Perform picks the verb from the action text, and a stop goes on to read the pid
 * file and wait for that process. Tool results and an expired wait are logged but do not change
 * the outcome; an unknown action is what makes perform fail.
 */
#include "actions/QIMServiceControlCommand.h"

#include <cctype>
#include <climits>

#include "actions/QIMCommandLines.h"
#include "foundation/ExecUtils.h"
#include "foundation/FileSystemUtils.h"
#include "platform/SystemRoot.h"

namespace {

constexpr long kStopWaitSeconds = 30;

// The name is appended as a segment after the folder has been resolved, so both paths lie under
// the system root.
FileSystemPath InRoot(char const* macFolder, std::string const& name) {
  FileSystemPath path(platform::SystemRoot::Resolve(macFolder));
  path.AppendUTF8Segment(name);
  return path;
}

// The process id of a pid file: a decimal number, blanks around it allowed.
// Anything else, an empty file included, names no process (0).
long PidFromText(std::vector<unsigned char> const& bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && std::isspace(bytes[at])) ++at;
  long pid = 0;
  std::size_t digits = 0;
  for (; at < bytes.size() && std::isdigit(bytes[at]); ++at, ++digits) {
    // Tested before the multiplication so the value always fits an int. With a 32-bit int the
    // limit is 214748363: 214748363 * 10 + 9 = 2147483639 still fits, while one more at this point
    // gives 0.
    if (pid > (INT_MAX - 9) / 10) return 0;
    pid = pid * 10 + (bytes[at] - '0');
  }
  while (at < bytes.size() && std::isspace(bytes[at])) ++at;
  // Needs at least one digit and nothing left over: " 57\n" gives 57, while "57 58", "-5" and a
  // blank text give 0.
  return digits > 0 && at == bytes.size() ? pid : 0;
}

}  // namespace

QIMServiceControlCommand::QIMServiceControlCommand(LogAppender& log, std::string const& serviceName,
                                                   std::string const& action)
    : QIMCommand(log),
      serviceName_(serviceName),
      action_(action),
      jobFile_(InRoot("/Library/LaunchDaemons", serviceName + ".plist")),
      pidFile_(InRoot("/var/run", serviceName + ".pid")) {}

int QIMServiceControlCommand::launchctl(std::string const& verb) {
  // launchctl start and stop address a job by its label, load and unload by the path of its
  // property list.
  bool byName = verb == "start" || verb == "stop";
  std::vector<std::string> arguments{
      platform::SystemRoot::Resolve("/usr/libexec/StartupItemContext"),
      platform::SystemRoot::Resolve("/bin/launchctl"), verb,
      byName ? serviceName_ : jobFile_.AsUTF8String()};
  ExecUtils::ExecId root;
  root.flags =
      ExecUtils::ExecId::kSetUid | ExecUtils::ExecId::kSetGid | ExecUtils::ExecId::kSetEgid;
  bool ioError = false;
  int result = ExecUtils::RunExecutable(arguments, &root, nullptr, 0, nullptr, ioError, false);
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("QIMServiceControl::launchctl %1% for %2% returned %3%",
                                         verb, serviceName_, result));
  return result;
}

bool QIMServiceControlCommand::DoPerform() {
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("QIMServiceControl::DoPerform with %1% and %2%", action_,
                                         serviceName_));
  // Both verbs need the job file. Without it the tool is not run, yet the command still succeeds.
  if (action_ == "load" || action_ == "unload") {
    if (FileSystemUtils::Exists(jobFile_))
      launchctl(action_);
    else
      log_.AppendToLog(LogAppender::kLogDebug,
                       QIMCommandLines::Line("QIMServiceControl untload but \"%1%\" does not exist",
                                             jobFile_.AsUTF8String()));
    return true;
  }
  if (action_ == "start") {
    launchctl("start");
    return true;
  }
  if (action_ == "stop") {
    // Unloading takes the job out of launchd, whereas after a plain stop launchd may start it
    // again. The plain stop is left for a service without a job file.
    launchctl(FileSystemUtils::Exists(jobFile_) ? "unload" : "stop");
    WaitForDaemonToEnd();
    return true;
  }
  // Any other action, an empty one included, fails without running the tool.
  return false;
}

void QIMServiceControlCommand::WaitForDaemonToEnd() {
  std::string const& pidPath = pidFile_.AsUTF8String();
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("QIMServiceControl checking for PID in \"%1%\"", pidPath));
  // Checked after the tool has run, so a daemon that has already deleted its pid file causes no
  // wait.
  if (!FileSystemUtils::Exists(pidFile_)) return;
  std::vector<unsigned char> contents;
  if (!FileSystemUtils::LoadFileContents(pidFile_, contents)) {
    log_.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line("QIMServiceControl found PID file \"%1%\" but could not read it",
                              pidPath));
    return;
  }
  long pid = PidFromText(contents);
  if (pid <= 0) {
    // Waiting for "process 0" would wait the full time for nothing.
    log_.AppendToLog(LogAppender::kLogDebug,
                     QIMCommandLines::Line(
                         "QIMServiceControl found PID file \"%1%\" without a process id", pidPath));
    return;
  }
  log_.AppendToLog(
      LogAppender::kLogDebug,
      QIMCommandLines::Line("QIMServiceControl waiting for process %1% to not exist", pid));
  // The cast loses nothing because `PidFromText` keeps the number within int. A timeout is logged
  // as an error and the stop still succeeds.
  if (ExecUtils::WaitWhileProcessExists(int(pid), kStopWaitSeconds))
    log_.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line("QIMServiceControl process %1% is gone, continuing on", pid));
  else
    log_.AppendToLog(
        LogAppender::kLogError,
        QIMCommandLines::Line(
            "QIMServiceControl process %1% may still be running, continuing anyway", pid));
}
