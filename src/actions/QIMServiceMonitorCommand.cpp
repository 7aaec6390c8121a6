/*
 * Manages a per-user monitor for a service, with the action text choosing between writing its
 * property list, deleting it and launching its command directly. Perform and rollback share the
 * same small helpers, so undoing a removal is simply another install. The file path and the
 * monitor's name both come from the service name plus ".monitor".
 */
#include "actions/QIMServiceMonitorCommand.h"

#include <unistd.h>

#include <cerrno>

#include "actions/QIMCommandLines.h"
#include "platform/ChildProcess.h"
#include "platform/PropertyList.h"
#include "platform/SystemRoot.h"

QIMServiceMonitorCommand::QIMServiceMonitorCommand(LogAppender& log, std::string const& serviceName,
                                                   std::string const& command,
                                                   std::string const& action)
    : QIMSavedFileCommand(log),
      monitorName_(serviceName + ".monitor"),
      command_(command),
      action_(action),
      monitorFile_(platform::SystemRoot::Resolve("/etc/mach_init_per_user.d/") + monitorName_ +
                   ".plist") {}

bool QIMServiceMonitorCommand::installServiceMonitor() {
  std::string escaped;
  for (char c : command_) {
    if (c == ' ') escaped += '\\';
    escaped += c;
  }
  platform::PlistDict monitor{
      {"ServiceName", monitorName_},
      {"Command", escaped},
      {"OnDemand", false},
  };
  std::string error;
  // The error text is dropped; the caller learns just whether the write worked.
  return platform::PropertyList::WriteXmlFile(monitorFile_, monitor, error);
}

bool QIMServiceMonitorCommand::removeServiceMonitor() {
  return ::unlink(monitorFile_.c_str()) == 0;
}

bool QIMServiceMonitorCommand::launchServiceMonitor() {
  log_.AppendToLog(
      LogAppender::kLogDebug,
      QIMCommandLines::Line("QIMServiceMonitorCommand: Launching \"%1%\"...", command_));
  // Prepared before the fork: the children make only async-signal-safe calls.
  std::string program = command_;
  // The whole command text is the program path and its sole argument. It is not split at blanks
  // and not escaped, unlike the text in the property list.
  char* argv[] = {program.data(), nullptr};
  platform::SpawnPlan plan;
  plan.path = program.c_str();
  plan.argv = argv;
  int execErrno = 0;
  pid_t pid = platform::SpawnDetached(plan, execErrno);
  if (pid < 0) {
    log_.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line("QIMServiceMonitorCommand: fork failed with errno of %1%", errno));
    return false;
  }
  // A failed exec is logged but does not fail the launch; a negative pid above does.
  if (execErrno != 0)
    log_.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line("QIMServiceMonitorCommand: Child exec failed with errno of %1%",
                              execErrno));
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("QIMServiceMonitorCommand: child pid is %1%", pid));
  return true;
}

bool QIMServiceMonitorCommand::DoPerform() {
  if (action_ == "install") {
    // What stands there now comes back on rollback; a folder or an unreadable
    // file there is not replaced at all.
    return previous_.Take(monitorFile_) && installServiceMonitor();
  }
  // Fails when there is no file to unlink.
  if (action_ == "remove") return removeServiceMonitor();
  if (action_ == "start") return launchServiceMonitor();
  // A stop does nothing and succeeds, while an unknown action fails.
  return action_ == "stop";
}

bool QIMServiceMonitorCommand::DoRollback() {
  // With no earlier file recorded, undoing the install deletes the monitor file.
  if (action_ == "install")
    return previous_.Existed() ? previous_.Restore() : removeServiceMonitor();
  // The file is rebuilt from `command_`, not from a saved copy, so a remove action needs the right
  // command text too if it is to be undone.
  if (action_ == "remove") return installServiceMonitor();
  return action_ == "start" || action_ == "stop";
}
