/*
 * Deletes a file by moving it to a backup, which a rollback moves back and a commit discards. The
 * flag saved_ ties the three steps together: it is true exactly while this command has a backup to
 * answer for.
 */
#include "actions/QIMDeleteFileCommand.h"

#include <boost/format.hpp>

#include "actions/QIMBackupFolder.h"
#include "actions/QIMFileCommandStep.h"
#include "actions/QIMPathGuard.h"

bool QIMDeleteFileCommand::DoPerform() {
  if (!QIMPathGuard::AllowsPath(path_, log_)) return false;
  std::string const path = path_.AsUTF8String();
  log_.AppendToLog(LogAppender::kLogDebug,
                   (boost::format("Saving file at \"%1%\" to temporary location") % path).str());
  // The move is itself the deletion, so if it fails the command fails and there is no backup to
  // restore.
  if (!QIMBackupFolder::MoveIntoBackup(path_, backup_)) {
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to preserve original file at \"%1%\"") % path).str());
    return false;
  }
  saved_ = true;
  log_.AppendToLog(LogAppender::kLogDebug,
                   (boost::format("Saved to \"%1%\"") % backup_.AsUTF8String()).str());
  return true;
}

bool QIMDeleteFileCommand::DoRollback() {
  std::string const path = path_.AsUTF8String(), backup = backup_.AsUTF8String();
  return QIMFileCommandStep::Run(
      log_,
      (boost::format("Restoring file at \"%1%\" from backup at \"%2%\"") % path % backup).str(),
      [&] {
        // Clearing the flag after the restore makes a second rollback, or a commit after it, fail
        // instead of using a backup that has gone.
        if (!saved_ || !QIMBackupFolder::RestoreFromBackup(backup_, path_)) return false;
        saved_ = false;
        return true;
      },
      (boost::format("Unable to restore file at \"%1%\" from backup at \"%2%\"") % path % backup)
          .str(),
      "Restored");
}

bool QIMDeleteFileCommand::DoCommit() {
  std::string const backup = backup_.AsUTF8String();
  return QIMFileCommandStep::Run(
      log_, (boost::format("Deleting backup file at \"%1%\"") % backup).str(),
      [&] {
        // If discarding fails, saved_ stays true and BackupPath still tells where the file is.
        if (!saved_ || !QIMBackupFolder::DiscardBackup(backup_)) return false;
        saved_ = false;
        return true;
      },
      (boost::format("Unable to delete backup file at \"%1%\"") % backup).str(), "Deleted");
}
