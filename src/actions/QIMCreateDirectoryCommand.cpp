/*
 * Creates one folder and removes it again on rollback, each as one logged step, with the path
 * guard asked before anything is created.
 */
#include "actions/QIMCreateDirectoryCommand.h"

#include <boost/format.hpp>

#include "actions/QIMFileCommandStep.h"
#include "actions/QIMPathGuard.h"
#include "foundation/FileSystemUtils.h"

bool QIMCreateDirectoryCommand::DoPerform() {
  if (!QIMPathGuard::AllowsPath(path_, log_)) return false;
  std::string const path = path_.AsUTF8String();
  // Both texts print the mode in octal, padded with zeros to four digits: decimal 493 appears as
  // 0755, and a mode with the set-group-id bit as 2755.
  return QIMFileCommandStep::Run(
      log_, (boost::format("Creating directory at \"%1%\" with mode %2$04o") % path % mode_).str(),
      [&] { return FileSystemUtilsMac::CreateDirectory(path_, mode_, true); },
      (boost::format("Unable to create directory at \"%1%\" with mode %2$04o") % path % mode_)
          .str(),
      "Created");
}

bool QIMCreateDirectoryCommand::DoRollback() {
  std::string const path = path_.AsUTF8String();
  return QIMFileCommandStep::Run(
      log_, (boost::format("Deleting created directory at \"%1%\"") % path).str(),
      [&] { return FileSystemUtilsMac::DeleteDirectory(path_, false); },
      (boost::format("Unable to delete created directory at \"%1%\"") % path).str(), "Deleted");
}
