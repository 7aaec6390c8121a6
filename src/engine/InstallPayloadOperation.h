#pragma once
// The operation that installs one payload image: a payload of the session, or
// the bootstrapper. When an installed payload already upgrades the payload,
// nothing is installed and only the package is recorded in the
// installed-products database; otherwise the image goes to the install-action
// engine, which writes the records itself.
//
// Built on the main thread, run once on the install thread (operator()), freed
// with its last shared pointer.

#include <map>
#include <memory>
#include <string>

#include "engine/LocalFileSourceProvider.h"
#include "engine/ThreadOperation.h"
#include "foundation/FileSystemPath.h"
#include "payload/VUSKQueryUtilities.h"

class PayloadAccessor;

template <class SourceProvider>
class InstallPayloadOperation : public ThreadOperation {
 public:
  using StringMap = std::map<std::string, std::string>;

  // A payload of the session. Adds "VELTO_SETUP" = "1" to the properties
  // unless present; the package record is built only when the payload's
  // description can be read from its proxy (otherwise the operation has no
  // record and its run fails).
  InstallPayloadOperation(std::shared_ptr<PayloadAccessor> const& payload,
                          std::string const& sessionKey, FileSystemPath const& installerParentPath,
                          SourceProvider& source, StringMap const& properties);
  // The bootstrapper: the collection record of `collectionID`, the
  // properties unchanged.
  InstallPayloadOperation(std::string const& collectionID,
                          FileSystemPath const& installerParentPath, SourceProvider& source,
                          StringMap const& properties);
  ~InstallPayloadOperation() override;

  // Install thread. 0 on success. A physical install leaves status and
  // percent to the engine's runner; a records-only install ends at 100
  // percent with status 0 when its records were committed, and leaves the
  // database as it was otherwise.
  int operator()(UIThreadOperationManager& prompts,
                 std::vector<UserInterfaceMessagePrompt>& promptList) override;
  // "PayloadInstaller".
  std::string GetOperationType() const override;
  // A prompt saying the operation was not called; true.
  bool GetMessageIfNotCalled(std::shared_ptr<UserInterfaceMessagePrompt>& prompt) override;
  // The package bookkeeping on the open session, not committed: false for a
  // closed session, true (nothing done) without a record.
  bool DoVUSKPackageManagementOperations(
      VUSKSessionPtr& session,
      VUSKQueryUtilities::PackageManagementOperationResult& result) override;

  std::shared_ptr<VUSKQueryUtilities::PackageManagementData> const& GetRecord() const {
    return fRecord;
  }
  StringMap const& GetProperties() const { return fProperties; }

 private:
  std::shared_ptr<VUSKQueryUtilities::PackageManagementData> fRecord;
  FileSystemPath fInstallerParentPath;
  SourceProvider fSource;
  StringMap fProperties;
};

extern template class InstallPayloadOperation<LocalFileSourceProvider>;
