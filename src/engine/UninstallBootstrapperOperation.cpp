/*
 * Removes a session's bootstrapper and, separately, records that removal in a database session.
 * The call operator first tries to leave the working directory, then hands the session id and
 * itself to the platform uninstaller, whose result becomes its own. The database method shares
 * only the session id with it and does not check whether the removal ran.
 */
#include "engine/UninstallBootstrapperOperation.h"

#include "database/VUSKSessionPtr.h"
#include "engine/InstallPayloadOperationPlatformMethods.h"
#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemVolume.h"
#include "payload/VUSKQueryUtilities.h"

UninstallBootstrapperOperation::UninstallBootstrapperOperation(std::string const& sessionID)
    : fSessionID(sessionID) {}

UninstallBootstrapperOperation::~UninstallBootstrapperOperation() = default;

int UninstallBootstrapperOperation::operator()(
    UIThreadOperationManager& prompts, std::vector<UserInterfaceMessagePrompt>& /*promptList*/) {
  FileSystemPath workingDirectory;
  FileSystemVolume volume(workingDirectory);
  FileSystemPath root("/");
  std::string line = "UninstallBootstrapperOperation: ";
  // The branches differ in the log line they build, and only the third changes the directory. A
  // failed lookup or a failed change does not stop the operation: the removal below is still
  // tried, from the old directory.
  if (!volume.RootPath(root)) {
    line += "Could not obtain the RootPath of " + workingDirectory.AsUTF8String();
  } else if (root == workingDirectory) {
    line += "Staying put with a working directory of " + workingDirectory.AsUTF8String();
  } else if (FileSystemUtils::SetWorkingDirectory(root)) {
    line += "Changed working directory to " + root.AsUTF8String();
  } else {
    line += "Could not change working directory to " + root.AsUTF8String();
  }
  AppendToLog(kLogInfo, line);
  return InstallPayloadOperationPlatformMethods::UninstallBootstrapper(fSessionID, this, prompts);
}

std::string UninstallBootstrapperOperation::GetOperationType() const {
  return "UninstallBootstrapperOperation";
}

bool UninstallBootstrapperOperation::GetMessageIfNotCalled(
    std::shared_ptr<UserInterfaceMessagePrompt>& /*prompt*/) {
  return true;
}

bool UninstallBootstrapperOperation::DoVUSKPackageManagementOperations(
    VUSKSessionPtr& session, VUSKQueryUtilities::PackageManagementOperationResult& result) {
  // Tested before session.session is passed on; for a closed session the result is left untouched.
  if (!session.isOpen) return false;
  return VUSKQueryUtilities::DoVUSKPackageManagementOperations(
      session.session,
      VUSKQueryUtilities::PackageManagementData(fSessionID,
                                                PayloadOperationConstants::kActionRemove),
      result);
}
