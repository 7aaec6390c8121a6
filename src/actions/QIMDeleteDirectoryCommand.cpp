/*
 * Removes an empty folder in a way that can be undone. DoPerform first records the mode, owner,
 * group and Finder information in the saved members, and DoRollback builds a new folder from them.
 * Reading comes before deleting because nothing is left to ask afterwards. The restoring order
 * matters as well: the folder, then its ownership, then its mode if that changed, then the Finder
 * information.
 */
#include "actions/QIMDeleteDirectoryCommand.h"

#include <boost/format.hpp>

#include "actions/QIMFileCommandStep.h"
#include "actions/QIMPathGuard.h"
#include "foundation/FileSystemUtils.h"

bool QIMDeleteDirectoryCommand::DoPerform() {
  if (!QIMPathGuard::AllowsPath(path_, log_)) return false;
  std::string const path = path_.AsUTF8String();
  // Without the mode or the ownership a rollback could not rebuild the folder, so failing to read
  // either one ends the command while the folder is still there.
  if (!FileSystemUtilsMac::GetMode(path_, savedMode_)) {
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to get permissions of \"%1%\"") % path).str());
    return false;
  }
  log_.AppendToLog(
      LogAppender::kLogDebug,
      (boost::format("Saved permissions of %1$04o for \"%2%\"") % savedMode_ % path).str());
  if (!FileSystemUtilsMac::GetOwnerGroup(path_, savedOwner_, savedGroup_)) {
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to preserve owner and group of \"%1%\"") % path).str());
    return false;
  }
  log_.AppendToLog(
      LogAppender::kLogDebug,
      (boost::format("Saved owner of %1% and group of %2%") % savedOwner_ % savedGroup_).str());
  // An invisible folder must come back invisible; a file system without
  // extended attributes has none to keep.
  if (platform::ReadFinderInfo(path, savedFinderInfo_) != platform::kNoErr) savedFinderInfo_ = {};
  return QIMFileCommandStep::Run(
      log_, (boost::format("Deleting directory \"%1%\"") % path).str(),
      [&] { return FileSystemUtilsMac::DeleteDirectory(path_, false); },
      (boost::format("Unable to delete directory \"%1%\"") % path).str(), "Deleted");
}

bool QIMDeleteDirectoryCommand::DoRollback() {
  std::string const path = path_.AsUTF8String();
  log_.AppendToLog(
      LogAppender::kLogDebug,
      (boost::format("Recreating directory at \"%1%\" with mode %2$04o") % path % savedMode_)
          .str());
  // From here on the folder exists again; a later failure returns false but leaves it in place
  // with whatever has been restored so far.
  if (!FileSystemUtilsMac::CreateDirectory(path_, savedMode_, true)) {
    log_.AppendToLog(
        LogAppender::kLogError,
        (boost::format("Unable to recreate directory at \"%1%\" with permissions of %2$04o") %
         path % savedMode_)
            .str());
    return false;
  }
  log_.AppendToLog(
      LogAppender::kLogDebug,
      (boost::format("Restoring ownership to owner %1% and group %2%") % savedOwner_ % savedGroup_)
          .str());
  // A change of owner may clear set-id bits, so the mode is applied again.
  unsigned short mode = 0;
  // The tests run left to right and stop at the first failure. If the saved mode is 2755 and the
  // change of owner leaves 0755, the modes differ and SetMode puts 2755 back; if they are equal,
  // SetMode is not called.
  if (!FileSystemUtilsMac::SetOwnerGroup(path_, savedOwner_, savedGroup_) ||
      !FileSystemUtilsMac::GetMode(path_, mode) ||
      (mode != savedMode_ && !FileSystemUtilsMac::SetMode(path_, savedMode_))) {
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to restore owner and group of \"%1%\" to %2% and %3%") %
                      path % savedOwner_ % savedGroup_)
                         .str());
    return false;
  }
  // All-zero information means there was nothing to keep, so nothing is written, and a file system
  // that could not supply it is not asked to store it.
  if (savedFinderInfo_ != platform::FinderInfo{} &&
      platform::WriteFinderInfo(path, savedFinderInfo_) != platform::kNoErr) {
    log_.AppendToLog(
        LogAppender::kLogError,
        (boost::format("Unable to restore Finder information of \"%1%\"") % path).str());
    return false;
  }
  log_.AppendToLog(LogAppender::kLogDebug, "Recreated");
  return true;
}
