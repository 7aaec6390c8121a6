#include "actions/QIMRelocationDataCommand.h"

#include <unistd.h>

#include <cerrno>

using namespace QIMRelocationDataSupport;

QIMRelocationDataCommand::~QIMRelocationDataCommand() { createdFile_.Discard(database_); }

vuskStatus QIMRelocationDataCommand::OpenDatabase() {
  createdFile_.NoteBeforeOpen(storageKey_);
  return OpenRelocationDatabase(log_, storageKey_, database_);
}

bool QIMRelocationDataCommand::DoRollback() {
  bool rolledBack = EndRelocationDataTransaction(log_, database_.get(), false);
  createdFile_.Discard(database_);
  return rolledBack;
}

bool QIMRelocationDataCommand::DoCommit() {
  bool committed = EndRelocationDataTransaction(log_, database_.get(), true);
  if (committed) {
    committedFile_ = createdFile_.Path();
    createdFile_.Keep();
  }
  return committed;
}

std::string QIMRelocationDataCommand::CommitDatabase() const {
  return "the uninstall database " + storageKey_ + ".db";
}

bool QIMRelocationDataCommand::CanRevertCommit() const { return !createdFile_.Path().empty(); }

bool QIMRelocationDataCommand::RevertCommit() {
  if (committedFile_.empty()) return false;
  // The connection goes first: its file is removed only once it is closed.
  database_.reset();
  bool removed = ::unlink(committedFile_.c_str()) == 0 || errno == ENOENT;
  ::unlink((committedFile_ + "-journal").c_str());
  if (removed)
    log_.AppendToLog(LogAppender::kLogDebug, "Removed the uninstall database " + committedFile_);
  else
    log_.AppendToLog(LogAppender::kLogError,
                     "Unable to remove the uninstall database " + committedFile_);
  committedFile_.clear();
  return removed;
}
