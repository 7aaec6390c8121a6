/*
 * Goes through the applications in the order given and asks the system to register each, logging
 * every attempt before it is made. A failure is only logged, so the remaining applications still
 * get their turn.
 */
#include "actions/QIMRegisterApplicationsCommand.h"

#include "actions/QIMCommandLines.h"
#include "foundation/FileSystemUtilsMac.h"

using QIMCommandLines::Line;

QIMRegisterApplicationsCommand::QIMRegisterApplicationsCommand(
    LogAppender& log, std::vector<FileSystemPath> const& applications)
    : QIMCommand(log), applications_(applications) {}

bool QIMRegisterApplicationsCommand::DoPerform() {
  for (FileSystemPath const& application : applications_) {
    log_.AppendToLog(LogAppender::kLogDebug,
                     Line("Registering application at \"%1%\"", application));
    if (!FileSystemUtilsMac::RegisterApplication(application))
      log_.AppendToLog(LogAppender::kLogWarning,
                       Line("Attempt to register application at \"%1%\" failed", application));
  }
  // Failed registrations do not fail the command, so the engine sees no reason to roll back the
  // install on their account.
  return true;
}

bool QIMRegisterApplicationsCommand::DoRollback() {
  log_.AppendToLog(LogAppender::kLogDebug, "Rollback of app registration is not supported");
  return false;
}
