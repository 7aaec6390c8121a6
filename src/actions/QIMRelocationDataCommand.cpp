/*
 * Carries the uninstall database from opening to its end, with `createdFile_` remembering whether
 * the file was there before. OpenDatabase comes first, then either DoRollback or DoCommit;
 * RevertCommit can follow a successful commit. `committedFile_` decides how a revert works: a file
 * name means delete it, empty means restore the earlier content.
 */
#include "actions/QIMRelocationDataCommand.h"

#include <unistd.h>

#include <boost/format.hpp>
#include <cerrno>

using namespace QIMRelocationDataSupport;

// After a successful commit Keep() has been called, so this releases the connection and leaves the
// file.
QIMRelocationDataCommand::~QIMRelocationDataCommand() { createdFile_.Discard(database_); }

vuskStatus QIMRelocationDataCommand::OpenDatabase() {
  // Must come before the open, which may create the file and so hide that it was missing.
  createdFile_.NoteBeforeOpen(storageKey_);
  return OpenRelocationDatabase(log_, storageKey_, database_);
}

bool QIMRelocationDataCommand::DoRollback() {
  // The transaction is ended while the connection still exists; Discard then releases it.
  bool rolledBack = EndRelocationDataTransaction(log_, database_.get(), false);
  createdFile_.Discard(database_);
  return rolledBack;
}

bool QIMRelocationDataCommand::DoCommit() {
  // What the file held before is kept until the operation ends, in case a
  // later database of the same operation fails to commit.
  bool const kept = database_ && createdFile_.Path().empty() &&
                    database_->KeepCommittedCopy() == kVuskStatusSuccess;
  bool committed = EndRelocationDataTransaction(log_, database_.get(), true);
  if (committed) {
    // Taken before Keep(), because RevertCommit needs the name after `createdFile_` has given up
    // the file.
    committedFile_ = createdFile_.Path();
    revertible_ = kept || !committedFile_.empty();
    createdFile_.Keep();
  }
  return committed;
}

std::string QIMRelocationDataCommand::CommitDatabase() const {
  return database_ ? "the uninstall database " + storageKey_ + ".db" : std::string();
}

bool QIMRelocationDataCommand::CanRevertCommit() const { return database_ != nullptr; }

bool QIMRelocationDataCommand::RevertCommit() {
  if (!revertible_) return false;
  // Cleared before the attempt, so a revert is tried once at most and a second call returns false.
  revertible_ = false;
  if (committedFile_.empty()) {
    vuskStatus status = database_->RestoreCommittedCopy();
    if (status == kVuskStatusSuccess) {
      log_.AppendToLog(LogAppender::kLogDebug, "Restored the uninstall database " + storageKey_ +
                                                   ".db as it was before the operation");
      return true;
    }
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to restore the uninstall database %1%.db due to "
                                    "error %2%") %
                      storageKey_ % status)
                         .str());
    return false;
  }
  // The connection goes first: its file is removed only once it is closed.
  database_.reset();
  // A file that is already gone counts as removed.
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
