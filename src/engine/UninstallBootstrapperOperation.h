#pragma once
// The operation that removes the bootstrapper of one session through the
// install-action engine's uninstaller (found by the session id). It writes
// nothing to the installed-products database itself.
//
// Built on the main thread, run once on the install thread.

#include <memory>
#include <string>

#include "engine/ThreadOperation.h"

class UninstallBootstrapperOperation : public ThreadOperation {
 public:
  explicit UninstallBootstrapperOperation(std::string const& sessionID);
  ~UninstallBootstrapperOperation() override;

  // Install thread. Moves the working directory to the root of its volume
  // (so the removal does not hold a folder it removes), then runs the
  // removal; status and percent come from the engine's runner. 0 on success.
  // Throws as FileSystemPath and FileSystemVolume do for a working directory
  // that cannot be read or has no volume.
  int operator()(UIThreadOperationManager& prompts,
                 std::vector<UserInterfaceMessagePrompt>& promptList) override;
  // "UninstallBootstrapperOperation".
  std::string GetOperationType() const override;
  // Leaves the prompt as it is; true.
  bool GetMessageIfNotCalled(std::shared_ptr<UserInterfaceMessagePrompt>& prompt) override;
  // The collection record (session id, remove) on the open session, not
  // committed; false for a closed session.
  bool DoVUSKPackageManagementOperations(
      VUSKSessionPtr& session,
      VUSKQueryUtilities::PackageManagementOperationResult& result) override;

 private:
  std::string fSessionID;
};
