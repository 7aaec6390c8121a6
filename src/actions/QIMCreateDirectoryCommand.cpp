#include "actions/QIMCreateDirectoryCommand.h"

#include <boost/format.hpp>

#include "foundation/FileSystemUtils.h"

bool QIMCreateDirectoryCommand::DoPerform() {
  std::string const path = path_.AsUTF8String();
  log_.AppendToLog(
      LogAppender::kLogDebug,
      (boost::format("Creating directory at \"%1%\" with mode %2$04o") % path % mode_).str());
  if (!FileSystemUtilsMac::CreateDirectory(path_, mode_, true)) {
    log_.AppendToLog(
        LogAppender::kLogError,
        (boost::format("Unable to create directory at \"%1%\" with mode %2$04o") % path % mode_)
            .str());
    return false;
  }
  log_.AppendToLog(LogAppender::kLogDebug, "Created");
  return true;
}

bool QIMCreateDirectoryCommand::DoRollback() {
  std::string const path = path_.AsUTF8String();
  log_.AppendToLog(LogAppender::kLogDebug,
                   (boost::format("Deleting created directory at \"%1%\"") % path).str());
  if (!FileSystemUtilsMac::DeleteDirectory(path_, false)) {
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to delete created directory at \"%1%\"") % path).str());
    return false;
  }
  log_.AppendToLog(LogAppender::kLogDebug, "Deleted");
  return true;
}
