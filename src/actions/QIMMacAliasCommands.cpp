/*
 * Creates and retargets Finder aliases in a way that can be undone. Undoing a creation needs only
 * the alias path, while a retarget depends on a full copy whose path sits in backup_. DoPerform
 * sets backup_ before it changes the alias file, and DoRollback and DoCommit read it to find out
 * whether there is anything to restore or delete. Either of them clears it after deleting the
 * copy, so they are alternatives that follow a successful perform.
 */
#include "actions/QIMMacAliasCommands.h"

#include "actions/QIMCommandLines.h"
#include "foundation/FileSystemUtils.h"

using QIMCommandLines::Line;

namespace {

constexpr auto kDebug = LogAppender::kLogDebug;
constexpr auto kError = LogAppender::kLogError;

// Said after a failure that came from the room the file system gives a file's
// extended attributes, where the resource fork lives.
constexpr char kForkTooLarge[] =
    "Unable to fit the alias data of \"%1%\" in the file's extended attributes: the "
    "file system gives all of them about 4 KB together";

// A query that fails counts as "not regular", so callers leave alone an item they could not
// identify.
bool IsRegular(FileSystemPath const& path) {
  bool regular = false;
  return FileSystemUtilsMac::IsRegularFile(path, regular) && regular;
}

}  // namespace

QIMCreateMacAliasCommand::QIMCreateMacAliasCommand(LogAppender& log, FileSystemPath const& alias,
                                                   FileSystemPath const& target,
                                                   FileSystemPath const* iconSource)
    : QIMCommand(log),
      alias_(alias),
      target_(target),
      iconSource_(iconSource ? std::make_shared<FileSystemPath>(*iconSource) : nullptr) {}

bool QIMCreateMacAliasCommand::DoPerform() {
  log_.AppendToLog(kDebug,
                   Line("Creating Mac alias at \"%1%\" with target \"%2%\"", alias_, target_));
  if (iconSource_)
    log_.AppendToLog(kDebug, Line("Using Mac alias custom icons from \"%1%\"", *iconSource_));
  // Read only after a failure, where it adds a second log line with the cause.
  bool tooLarge = false;
  if (!FileSystemUtilsMac::CreateMacAlias(alias_, target_, iconSource_.get(), &tooLarge)) {
    log_.AppendToLog(kError, Line("Unable to create Mac alias at \"%1%\" referring to \"%2%\"",
                                  alias_, target_));
    if (tooLarge) log_.AppendToLog(kError, Line(kForkTooLarge, alias_));
    return false;
  }
  log_.AppendToLog(kDebug, "Created");
  return true;
}

bool QIMCreateMacAliasCommand::DoRollback() {
  log_.AppendToLog(kDebug, Line("Deleting created Mac alias at \"%1%\"", alias_));
  // Only the alias file it made: never a folder that has taken its place.
  if (!IsRegular(alias_) || !FileSystemUtils::DeleteFile(alias_)) {
    log_.AppendToLog(kError, Line("Unable to delete created Mac alias at \"%1%\"", alias_));
    return false;
  }
  log_.AppendToLog(kDebug, "Deleted");
  return true;
}

QIMRetargetMacAliasCommand::QIMRetargetMacAliasCommand(LogAppender& log,
                                                       FileSystemPath const& alias,
                                                       FileSystemPath const& newTarget)
    : QIMCommand(log), alias_(alias), newTarget_(newTarget) {}

bool QIMRetargetMacAliasCommand::DoPerform() {
  log_.AppendToLog(kDebug,
                   Line("Saving prior alias file at \"%1%\" to temporary location", alias_));
  // Goes in as the folder for the copy and comes back as the path of the copy itself.
  FileSystemPath backup("/tmp");
  // If the copy fails, the alias file has not been touched and backup_ stays empty, so there is
  // nothing to put back.
  if (!FileSystemUtils::CopyFileToTemp(alias_, backup)) {
    log_.AppendToLog(kError, Line("Unable to preserve original alias file at \"%1%\"", alias_));
    return false;
  }
  // Must be set before the retarget is tried, because RestoreInPlace reads the copy's path from
  // here.
  backup_ = backup;
  log_.AppendToLog(kDebug, Line("Alias file saved to \"%1%\"", backup));
  log_.AppendToLog(kDebug, Line("Retargetting alias file to \"%1%\"", newTarget_));
  bool tooLarge = false;
  if (FileSystemUtilsMac::RetargetMacAlias(alias_, newTarget_, &tooLarge)) {
    log_.AppendToLog(kDebug, "Retargetted");
    return true;
  }
  log_.AppendToLog(kError, Line("Unable to retarget Mac alias at \"%1%\" referring to \"%2%\"",
                                alias_, newTarget_));
  if (tooLarge) log_.AppendToLog(kError, Line(kForkTooLarge, alias_));

  // The engine drops a failed command, so nothing else would ever put the
  // alias file back: do it now, then the copy has served.
  log_.AppendToLog(kDebug, Line("Restoring alias file from backup at \"%1%\"", backup));
  // When the restore fails, the copy is not deleted and backup_ stays set, so the original alias
  // data remains at the logged path.
  if (!RestoreInPlace()) {
    log_.AppendToLog(kError, Line("Unable to restore alias file at \"%1%\" from backup at \"%2%\"",
                                  alias_, backup));
    return false;
  }
  log_.AppendToLog(kDebug, "Restored, deleting backup");
  // A leftover copy is only logged: the alias file is already back, and the command returns false
  // in either case because the retarget failed.
  if (!FileSystemUtils::DeleteFile(backup))
    log_.AppendToLog(kError, Line("Unable to delete backup alias file at \"%1%\"", backup));
  backup_.reset();
  return false;
}

// Copies the backup to a temporary name in the alias file's own folder and then exchanges the two
// files. Using that folder keeps both on one volume, while "/tmp" may be on another. backup_ must
// be set, as it is dereferenced without a check.
bool QIMRetargetMacAliasCommand::RestoreInPlace() {
  FileSystemPath copy = alias_;
  if (!FileSystemUtils::TempFilenameInDirectory(alias_.Parent(), copy) ||
      !FileSystemUtils::CopyFile(*backup_, copy))
    return false;
  bool swapped = false;
  // An exception counts as a failed exchange, so the temporary file below is still deleted.
  try {
    swapped = FileSystemUtils::SwapFiles(copy, alias_);
  } catch (std::exception const&) {
  }
  // After the exchange the copy's name holds the failed alias file.
  FileSystemUtils::DeleteFile(copy);
  // Without an exchange, the file just deleted was the fresh copy: the alias file stays as the
  // retarget left it, and the backup is still there for the caller to report.
  return swapped;
}

// The order matters: the alias file goes first, the backup is copied to the freed name, and the
// backup is deleted last. A failure in either of the first two steps therefore leaves the backup
// on disk.
bool QIMRetargetMacAliasCommand::DoRollback() {
  // Empty when nothing was performed, or when the copy has already been used up; there is nothing
  // to restore from, so this is a failure.
  if (!backup_) return false;
  FileSystemPath const backup = *backup_;
  log_.AppendToLog(kDebug, Line("Deleting retargetted alias file at \"%1%\"", alias_));
  if (!FileSystemUtils::DeleteFile(alias_)) {
    log_.AppendToLog(kError, Line("Unable to delete retargetted alias file at \"%1%\"", alias_));
    return false;
  }
  log_.AppendToLog(kDebug, "Deleted");
  log_.AppendToLog(kDebug, Line("Restoring alias file from backup at \"%1%\"", backup));
  if (!FileSystemUtils::CopyFile(backup, alias_)) {
    log_.AppendToLog(kError, Line("Unable to restore alias file at \"%1%\" from backup at \"%2%\"",
                                  alias_, backup));
    return false;
  }
  log_.AppendToLog(kDebug, "Restored, deleting backup");
  // Here a leftover backup makes the whole rollback report false, although the alias file is
  // already restored; in DoPerform the same failure is only logged.
  if (!FileSystemUtils::DeleteFile(backup)) {
    log_.AppendToLog(kError, Line("Unable to delete backup alias file at \"%1%\"", backup));
    return false;
  }
  backup_.reset();
  log_.AppendToLog(kDebug, "Deleted");
  return true;
}

// Having no backup is a success here, unlike in DoRollback, since there is nothing to clean up.
// Once the copy is deleted, a later DoRollback returns false.
bool QIMRetargetMacAliasCommand::DoCommit() {
  if (!backup_) return true;
  log_.AppendToLog(kDebug, Line("Deleting backup alias file at \"%1%\"", *backup_));
  if (!FileSystemUtils::DeleteFile(*backup_)) {
    log_.AppendToLog(kError, Line("Unable to delete backup alias file at \"%1%\"", *backup_));
    return false;
  }
  backup_.reset();
  log_.AppendToLog(kDebug, "Deleted");
  return true;
}
