#pragma once
// The operation that repairs or removes an installed third party payload.
// Only "nolt1" packages can be repaired or removed physically; an action that
// the proxy does not declare as supported changes only the records and counts
// as success.
//
// Built on the main thread, run once on the install thread.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/ThreadOperation.h"
#include "foundation/FileSystemPath.h"
#include "payload/PayloadOperationConstants.h"
#include "payload/VUSKQueryUtilities.h"

class InstallerEngine;
namespace PayloadProxy {
class ThirdPartyComponent;
}

class ModifyInstalledThirdPartyPayloadOperation : public ThreadOperation {
 public:
  using StringMap = std::map<std::string, std::string>;
  using SuccessRanges = std::vector<std::pair<unsigned long, unsigned long>>;

  // Reads what the action needs from `component` (not kept). Throws
  // std::runtime_error "Unable to get package name or type from third party
  // proxy file". `mediaPathUTF8` is the session's copy of the package.
  ModifyInstalledThirdPartyPayloadOperation(std::string const& payloadCode,
                                            std::string const& sessionKey,
                                            PayloadOperationConstants::InstallAction action,
                                            std::string const& mediaPathUTF8,
                                            PayloadProxy::ThirdPartyComponent& component,
                                            InstallerEngine* engine);
  ~ModifyInstalledThirdPartyPayloadOperation() override;

  // Install thread. 0 on success, with status 0, 5 or 7 (the action's
  // messages) at 100 percent; 1 with status 2 on failure, or 6 with
  // "mediaPath" when no repair source exists. A failed records change leaves
  // the database as it was.
  int operator()(UIThreadOperationManager& prompts,
                 std::vector<UserInterfaceMessagePrompt>& promptList) override;
  // "ModifyThirdPartyPayloadOperation".
  std::string GetOperationType() const override;
  bool GetMessageIfNotCalled(std::shared_ptr<UserInterfaceMessagePrompt>& prompt) override;
  // The payload record (session key, payload code, action) on the open
  // session, not committed.
  bool DoVUSKPackageManagementOperations(
      VUSKSessionPtr& session,
      VUSKQueryUtilities::PackageManagementOperationResult& result) override;

  bool SupportsAction() const { return fSupportsAction; }

 private:
  std::string fPayloadCode;
  std::string fSessionKey;
  PayloadOperationConstants::InstallAction fAction;
  std::string fPackageType;
  std::string fPackageName;
  std::string fArgumentPrefix;
  std::string fArgumentDelimiter;
  StringMap fArguments;
  SuccessRanges fSuccessRanges;
  std::shared_ptr<VUSKQueryUtilities::PackageManagementData> fRecord;
  bool fSupportsAction = false;
  StringMap fMessages;
  FileSystemPath fMediaPath;
};
