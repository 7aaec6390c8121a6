/*
 * Carries a session through its life: OpenSession, the derived command's writes, then commit or
 * rollback, then CloseSession. The flag pending_ follows the transaction: it is set on opening and
 * cleared only when a commit or rollback succeeds or the session is closed.
 */
#include "actions/QIMVUSKSessionCommand.h"

// Has work to do only if the derived destructor did not call CloseSession, which leaves session_
// null.
QIMVUSKSessionCommand::~QIMVUSKSessionCommand() {
  if (!session_) return;
  if (pending_) vuskSessionRollback(session_);
  vuskCloseSession(session_);
}

bool QIMVUSKSessionCommand::OpenSession() {
  vuskiSession* opened = nullptr;
  vuskStatus status = vuskOpenSession(&opened);
  if (status != kVuskStatusSuccess) {
    log_.AppendToLog(
        LogAppender::kLogError,
        (boost::format("Unable to open VUSK session due to error %1%") % status).str());
    return false;
  }
  // Stored only after success: after a failed first open session_ stays null, so CloseSession does
  // nothing and CommitDatabase names no database.
  session_ = opened;
  pending_ = true;
  return true;
}

bool QIMVUSKSessionCommand::FailurePath() {
  vuskStatus status = vuskSessionRollback(session_);
  if (status != kVuskStatusSuccess) {
    log_.AppendToLog(
        LogAppender::kLogError,
        (boost::format("Unable to roll back partial VUSK transaction due to error %1%") % status)
            .str());
  } else {
    // If the rollback failed, pending_ stays set and CloseSession tries again before closing.
    pending_ = false;
  }
  return false;
}

bool QIMVUSKSessionCommand::EndTransaction(bool commit, std::string const& okLine,
                                           boost::format failLine) {
  vuskStatus status = commit ? vuskSessionCommit(session_) : vuskSessionRollback(session_);
  if (status == kVuskStatusSuccess) {
    pending_ = false;
    log_.AppendToLog(LogAppender::kLogDebug, okLine);
    return true;
  }
  // The format arrives with all but its last value: for status 5 the line ends in "due to error
  // 5".
  log_.AppendToLog(LogAppender::kLogDebug, (failLine % status).str());
  return false;
}

void QIMVUSKSessionCommand::CloseSession(std::string const& okLine, boost::format failLine) {
  if (!session_) return;
  if (pending_) vuskSessionRollback(session_);
  vuskStatus status = vuskCloseSession(session_);
  session_ = nullptr;
  pending_ = false;
  if (status == kVuskStatusSuccess)
    log_.AppendToLog(LogAppender::kLogDebug, okLine);
  else
    log_.AppendToLog(LogAppender::kLogDebug, (failLine % status).str());
}

bool QIMVUSKSessionCommand::DoRollback() {
  return EndTransaction(false, "Rolled back " + Change(),
                        boost::format("Unable to roll back %1% due to error %2%") % Change());
}

bool QIMVUSKSessionCommand::DoCommit() {
  return EndTransaction(true, "Committed " + Change(),
                        boost::format("Unable to commit %1% due to error %2%") % Change());
}
