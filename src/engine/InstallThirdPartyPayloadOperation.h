#pragma once
// The operation that installs a third party payload: a package not made for
// this installer, described by the "ThirdPartyComponent" section of its
// proxy. The package runs (a CFM application through the CFM launcher, a
// "nolt1" package through the install-action engine), its exit code is judged
// against the package's success ranges, and only then is it recorded in the
// installed-products database with its whitelisted install properties.
//
// Built on the main thread (the constructor may run the proxy's scripts), run
// once on the install thread.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/LocalFileSourceProvider.h"
#include "engine/ThreadOperation.h"
#include "foundation/FileSystemPath.h"
#include "payload/VUSKQueryUtilities.h"

class InstallerEngine;
class PayloadAccessor;

template <class SourceProvider>
class InstallThirdPartyPayloadOperation : public ThreadOperation {
 public:
  using StringMap = std::map<std::string, std::string>;
  using SuccessRanges = std::vector<std::pair<unsigned long, unsigned long>>;

  // Reads the package's type, name, install success ranges, arguments and
  // install messages, runs its "is installed" script and reads the
  // payload's description. Throws std::runtime_error "Unable to get package
  // name or type from third party proxy file" or "Unable to get metadata
  // from proxy file for third party install". `engine` may be null (the
  // proxy's scripts then cannot run).
  InstallThirdPartyPayloadOperation(std::shared_ptr<PayloadAccessor> const& payload,
                                    std::string const& sessionKey,
                                    FileSystemPath const& installerParentPath,
                                    SourceProvider& source, StringMap properties,
                                    InstallerEngine* engine);
  ~InstallThirdPartyPayloadOperation() override;

  // Install thread. 0 on success, with status 0, 5 or 7 (the install
  // messages) at 100 percent; 1 with status 2 when the package failed, its
  // exit code was not a success, or its records could not be written (the
  // database is then left as it was).
  int operator()(UIThreadOperationManager& prompts,
                 std::vector<UserInterfaceMessagePrompt>& promptList) override;
  // "InstallThirdPartyPayloadOperation".
  std::string GetOperationType() const override;
  bool GetMessageIfNotCalled(std::shared_ptr<UserInterfaceMessagePrompt>& prompt) override;
  // Records the package and writes its whitelisted properties into the open
  // session, not committed; rolls the session back and answers false when
  // any step fails.
  bool DoVUSKPackageManagementOperations(
      VUSKSessionPtr& session,
      VUSKQueryUtilities::PackageManagementOperationResult& result) override;

  std::string const& GetPackageType() const { return fPackageType; }
  std::string const& GetPackageName() const { return fPackageName; }
  SuccessRanges const& GetSuccessRanges() const { return fSuccessRanges; }

 private:
  std::shared_ptr<VUSKQueryUtilities::PackageManagementData> fRecord;
  std::string fPayloadCode;
  FileSystemPath fInstallerParentPath;
  SourceProvider fSource;
  std::string fPackageType;
  std::string fPackageName;
  SuccessRanges fSuccessRanges;
  std::string fArgumentPrefix;
  std::string fArgumentDelimiter;
  StringMap fArguments;
  std::string fSessionKey;
  StringMap fMessages;
  FileSystemPath fPayloadPath;
  StringMap fProperties;
  bool fAlreadyInstalled = false;
};

extern template class InstallThirdPartyPayloadOperation<LocalFileSourceProvider>;
