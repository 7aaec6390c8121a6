#include "actions/QIMSymlinkCommands.h"

#include "actions/QIMBackupFolder.h"
#include "actions/QIMCommandLines.h"
#include "foundation/FileSystemUtils.h"

using QIMCommandLines::Line;

namespace {
constexpr auto kDebug = LogAppender::kLogDebug;
constexpr auto kError = LogAppender::kLogError;

// A rollback removes only the link it made, never what has taken its place.
bool DeleteLink(FileSystemPath const& link) {
  bool isLink = false;
  return FileSystemUtilsMac::IsSymlink(link, isLink) && isLink && FileSystemUtils::DeleteFile(link);
}

// The rollback of a command that made the link at `link`.
bool RollBackCreatedLink(LogAppender& log, FileSystemPath const& link) {
  log.AppendToLog(kDebug, Line("Deleting created symlink at \"%1%\"", link));
  if (!DeleteLink(link)) {
    log.AppendToLog(kError, Line("Unable to delete created symlink at \"%1%\"", link));
    return false;
  }
  log.AppendToLog(kDebug, "Deleted");
  return true;
}
}  // namespace

QIMCreateSymlinkCommand::QIMCreateSymlinkCommand(LogAppender& log, FileSystemPath const& link,
                                                 std::string const& target)
    : QIMCommand(log), link_(link), target_(target) {}

bool QIMCreateSymlinkCommand::DoPerform() {
  log_.AppendToLog(kDebug, Line("Creating symlink at \"%1%\" with target \"%2%\"", link_, target_));
  if (!FileSystemUtilsMac::CreateSymlink(link_, target_)) {
    log_.AppendToLog(kError, Line("Unable to create symlink at \"%1%\"", link_));
    return false;
  }
  log_.AppendToLog(kDebug, "Created");
  return true;
}

bool QIMCreateSymlinkCommand::DoRollback() { return RollBackCreatedLink(log_, link_); }

QIMDeleteSymlinkCommand::QIMDeleteSymlinkCommand(LogAppender& log, FileSystemPath const& link)
    : QIMCommand(log), link_(link), backup_(link) {}

// The link is moved into the backup folder before anything looks at it, so
// what is checked (a link, and its text) is what was taken away: a file that
// took the link's place meanwhile is moved back untouched. The rollback puts
// the same link back, never over what has appeared at its place since.
bool QIMDeleteSymlinkCommand::DoPerform() {
  bool isLink = false;
  if (!FileSystemUtilsMac::IsSymlink(link_, isLink) || !isLink) {
    log_.AppendToLog(kError, Line("Unable to preserve symlink target for path \"%1%\"", link_));
    return false;
  }
  log_.AppendToLog(kDebug, Line("Deleting symlink at \"%1%\"", link_));
  if (!QIMBackupFolder::MoveEntryIntoBackup(link_, backup_)) {
    log_.AppendToLog(kError, Line("Unable to delete symlink at \"%1%\"", link_));
    return false;
  }
  isLink = false;
  if (!FileSystemUtilsMac::IsSymlink(backup_, isLink) || !isLink ||
      !FileSystemUtilsMac::GetSymlinkDestination(backup_, savedTarget_)) {
    bool const putBack = QIMBackupFolder::RestoreEntryFromBackup(backup_, link_);
    log_.AppendToLog(kError, Line("Unable to preserve symlink target for path \"%1%\"", link_));
    // Said with both places, so that what was moved can be found and put back.
    if (!putBack)
      log_.AppendToLog(kError, Line("Unable to put back \"%1%\" from \"%2%\"", link_, backup_));
    return false;
  }
  saved_ = true;
  log_.AppendToLog(kDebug,
                   Line("Saved symlink target of \"%1%\" for path \"%2%\"", savedTarget_, link_));
  log_.AppendToLog(kDebug, "Deleted");
  return true;
}

bool QIMDeleteSymlinkCommand::DoRollback() {
  log_.AppendToLog(
      kDebug, Line("Recreating symlink at \"%1%\" with a target of \"%2%\"", link_, savedTarget_));
  if (!saved_ || !QIMBackupFolder::RestoreEntryFromBackup(backup_, link_)) {
    log_.AppendToLog(kError, Line("Unable to recreate symlink at \"%1%\" with a target of \"%2%\"",
                                  link_, savedTarget_));
    return false;
  }
  saved_ = false;
  log_.AppendToLog(kDebug, "Recreated");
  savedTarget_.clear();
  return true;
}

bool QIMDeleteSymlinkCommand::DoCommit() {
  if (saved_) {
    bool isLink = false;
    // Only the link this command moved is deleted.
    if (!FileSystemUtilsMac::IsSymlink(backup_, isLink) || !isLink ||
        !QIMBackupFolder::DiscardBackup(backup_)) {
      log_.AppendToLog(kError, Line("Unable to delete backup symlink at \"%1%\"", backup_));
      return false;
    }
    saved_ = false;
  }
  savedTarget_.clear();
  return true;
}

QIMCopySymlinkCommand::QIMCopySymlinkCommand(LogAppender& log, FileSystemPath const& source,
                                             FileSystemPath const& destination)
    : QIMCommand(log), source_(source), destination_(destination) {}

bool QIMCopySymlinkCommand::DoPerform() {
  log_.AppendToLog(kDebug, Line("Copying symlink \"%1%\" to \"%2%\"", source_, destination_));
  std::string target;
  if (!FileSystemUtilsMac::GetSymlinkDestination(source_, target)) {
    log_.AppendToLog(kError, Line("Unable to read symlink target of source file \"%1%\"", source_));
    return false;
  }
  if (!FileSystemUtilsMac::CreateSymlink(destination_, target)) {
    log_.AppendToLog(kError, Line("Unable to create symlink at \"%1%\"", destination_));
    return false;
  }
  log_.AppendToLog(kDebug, "Copied");
  return true;
}

bool QIMCopySymlinkCommand::DoRollback() { return RollBackCreatedLink(log_, destination_); }
