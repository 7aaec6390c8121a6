#pragma once
// The operation on a payload that the installed-products database already
// records: repair it, remove it, or, for an install request of a payload that
// some collection already holds, only add this session's records. A payload
// that another collection still holds is never physically removed; only this
// session's records go.
//
// Built on the main thread, run once on the install thread, freed with its
// last shared pointer.

#include <memory>
#include <string>

#include "engine/ThreadOperation.h"
#include "foundation/FileSystemPath.h"
#include "payload/PayloadOperationConstants.h"

class ModifyInstalledPayloadOperation : public ThreadOperation {
 public:
  // `mediaPathUTF8` is the session's copy of the payload image (the repair
  // source when it exists).
  ModifyInstalledPayloadOperation(std::string const& payloadCode, std::string const& sessionKey,
                                  PayloadOperationConstants::InstallAction action,
                                  std::string const& mediaPathUTF8);
  ~ModifyInstalledPayloadOperation() override;

  // Install thread. 0 on success; ends at 100 percent with the status code
  // (0 success, 2 any other failure: a failed or cancelled repair or
  // removal, a failed records-only change, a database failure before the
  // action, 5 success with a remark, 6 no repair source, with "mediaPath"
  // naming the path looked for). A records-only change that fails leaves the
  // database as it was.
  int operator()(UIThreadOperationManager& prompts,
                 std::vector<UserInterfaceMessagePrompt>& promptList) override;
  // "PayloadUninstaller", whatever the action.
  std::string GetOperationType() const override;
  // A prompt "Unable to uninstall"; true.
  bool GetMessageIfNotCalled(std::shared_ptr<UserInterfaceMessagePrompt>& prompt) override;
  // The payload record (session key, payload code, action) on the open
  // session, not committed; false for a closed session.
  bool DoVUSKPackageManagementOperations(
      VUSKSessionPtr& session,
      VUSKQueryUtilities::PackageManagementOperationResult& result) override;

 private:
  // Records-only install or removal on a session of its own: committed when
  // the step applied, rolled back otherwise.
  int ChangeRecordsOnly(bool install);
  // Picks the repair source and repairs; sets the status code and arguments.
  int Repair(std::string const& effectiveCode, UIThreadOperationManager& prompts, int& statusCode,
             std::map<std::string, std::string>& arguments);

  std::string fPayloadCode;
  std::string fSessionKey;
  PayloadOperationConstants::InstallAction fAction;
  FileSystemPath fMediaPath;
};
