/*
 * Copies a file to a path that the path guard allows and, on rollback, deletes that copy; both
 * halves give QIMFileCommandStep the work as a lambda together with its log texts.
 */
#include "actions/QIMCopyFileCommand.h"

#include <boost/format.hpp>

#include "actions/QIMFileCommandStep.h"
#include "actions/QIMPathGuard.h"
#include "foundation/FileSystemUtils.h"

bool QIMCopyFileCommand::DoPerform() {
  if (!QIMPathGuard::AllowsPath(destination_, log_)) return false;
  std::string const source = source_.AsUTF8String(), destination = destination_.AsUTF8String();
  return QIMFileCommandStep::Run(
      log_, (boost::format("Copying file \"%1%\" to \"%2%\"") % source % destination).str(),
      [&] { return FileSystemUtils::CopyFile(source_, destination_); },
      (boost::format("Unable to copy file from \"%1%\" to \"%2%\"") % source % destination).str(),
      "Copied");
}

// The engine stacks a command only after Perform succeeded, so the file deleted here is the copy
// that this command made.
bool QIMCopyFileCommand::DoRollback() {
  std::string const destination = destination_.AsUTF8String();
  return QIMFileCommandStep::Run(
      log_, (boost::format("Deleting file copy at \"%1%\"") % destination).str(),
      [&] { return FileSystemUtils::DeleteFile(destination_, false); },
      (boost::format("Unable to delete file copy at \"%1%\"") % destination).str(), "Deleted");
}
