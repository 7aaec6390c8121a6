#include "actions/QIMCopyFileCommand.h"

#include <boost/format.hpp>

#include "foundation/FileSystemUtils.h"

bool QIMCopyFileCommand::DoPerform() {
  std::string const source = source_.AsUTF8String(), destination = destination_.AsUTF8String();
  log_.AppendToLog(LogAppender::kLogDebug,
                   (boost::format("Copying file \"%1%\" to \"%2%\"") % source % destination).str());
  if (!FileSystemUtils::CopyFile(source_, destination_)) {
    log_.AppendToLog(
        LogAppender::kLogError,
        (boost::format("Unable to copy file from \"%1%\" to \"%2%\"") % source % destination)
            .str());
    return false;
  }
  log_.AppendToLog(LogAppender::kLogDebug, "Copied");
  return true;
}

bool QIMCopyFileCommand::DoRollback() {
  std::string const destination = destination_.AsUTF8String();
  log_.AppendToLog(LogAppender::kLogDebug,
                   (boost::format("Deleting file copy at \"%1%\"") % destination).str());
  if (!FileSystemUtils::DeleteFile(destination_, false)) {
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to delete file copy at \"%1%\"") % destination).str());
    return false;
  }
  log_.AppendToLog(LogAppender::kLogDebug, "Deleted");
  return true;
}
