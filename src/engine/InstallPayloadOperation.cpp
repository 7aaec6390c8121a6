/*
 * Chooses between a physical install and a records-only update of the database. The constructors
 * copy the inputs and build the package record; operator() then asks the database which installed
 * payloads upgrade the record's code. When there are none, it gives up its own session and passes
 * the image path and properties to InstallPayloadOperationPlatformMethods. Otherwise it runs the
 * package bookkeeping on that same session and commits before it returns 0. A failure while the
 * session is open rolls it back first.
 */
#include "engine/InstallPayloadOperation.h"

#include <iterator>

#include "database/VUSKSessionPtr.h"
#include "engine/InstallPayloadOperationPlatformMethods.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/DataAccessUtilities.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadAccessor.h"

template <class SourceProvider>
InstallPayloadOperation<SourceProvider>::InstallPayloadOperation(
    std::shared_ptr<PayloadAccessor> const& payload, std::string const& sessionKey,
    FileSystemPath const& installerParentPath, SourceProvider& source, StringMap const& properties)
    : fInstallerParentPath(installerParentPath), fSource(source), fProperties(properties) {
  fProperties.emplace(NOLTConstants::kPropVeltoSetupFlag, NOLTConstants::kValueVeltoSetupFlag);

  std::string code, productName, productVersion, buildIdentifier;
  // Returning here leaves fRecord null. A constructor has no status to give back, so the failure
  // shows later, when operator() logs it and returns 1.
  if (!DataAccessUtilities::GetPayloadPropertiesFromAccesssor(payload, code, productName,
                                                              productVersion, buildIdentifier))
    return;
  fRecord = std::make_shared<VUSKQueryUtilities::PackageManagementData>(
      sessionKey, code, PayloadOperationConstants::kActionInstall);
  fRecord->productName = productName;
  fRecord->productVersion = productVersion;
  // The record exists by now, so a payload without a proxy store keeps one with its code, name and
  // version; the family, build identifier, upgraded codes and conflicting codes are not filled in.
  if (!payload->proxyStore) return;
  std::string family, satisfiesName, satisfiesVersion;
  if (DataAccessUtilities::GetSatisfiesData(payload, family, satisfiesName, satisfiesVersion))
    fRecord->productFamily = family;
  fRecord->buildIdentifier = buildIdentifier;
  auto upgrades = std::inserter(fRecord->upgradedCodes, fRecord->upgradedCodes.end());
  payload->proxyStore->Upgrades().Get(upgrades);
  auto conflicts = std::inserter(fRecord->conflictingCodes, fRecord->conflictingCodes.end());
  payload->proxyStore->Conflicts().Get(conflicts);
}

// No payload is read here, so the record is always built and operator() never takes its no-record
// exit for an object made this way.
template <class SourceProvider>
InstallPayloadOperation<SourceProvider>::InstallPayloadOperation(
    std::string const& collectionID, FileSystemPath const& installerParentPath,
    SourceProvider& source, StringMap const& properties)
    : fRecord(std::make_shared<VUSKQueryUtilities::PackageManagementData>(
          collectionID, PayloadOperationConstants::kActionInstall)),
      fInstallerParentPath(installerParentPath),
      fSource(source),
      fProperties(properties) {}

template <class SourceProvider>
InstallPayloadOperation<SourceProvider>::~InstallPayloadOperation() = default;

template <class SourceProvider>
int InstallPayloadOperation<SourceProvider>::operator()(
    UIThreadOperationManager& prompts, std::vector<UserInterfaceMessagePrompt>& /*promptList*/) {
  AppendToLog(kLogInfo, "Request to install payload");
  // Without a record nothing says what to install or record.
  if (!fRecord) {
    AppendToLog(kLogError, "Payload description unavailable; nothing to install");
    return 1;
  }

  VUSKSessionPtr session;
  if (!session.Open()) return 1;

  std::set<std::string> upgraders;
  if (!VUSKQueryUtilities::GetAllInstalledPayloadsThatUpgradePackage(
          session.session, fRecord->payloadCode, upgraders)) {
    AppendToLog(kLogError,
                "Unable to read which installed payloads upgrade " + fRecord->payloadCode);
    session.Rollback();
    return 1;
  }

  if (upgraders.empty()) {
    // The engine's database commands write the records in their own
    // sessions; this one must not hold the database meanwhile.
    session.Rollback();
    session.Close();
    StringMap scratch;
    // The operation passes itself along so that the runner can work on it. The scratch map only
    // satisfies the signature: the platform method ignores it.
    return InstallPayloadOperationPlatformMethods::InstallPayload(
        fInstallerParentPath, fSource.GetPath(), fProperties, this, prompts, scratch);
  }

  AppendToLog(kLogInfo, "Payload is already upgraded by:");
  for (std::string const& code : upgraders) AppendToLog(kLogInfo, "\t" + code);

  VUSKQueryUtilities::PackageManagementOperationResult result;
  if (!VUSKQueryUtilities::DoVUSKPackageManagementOperations(session.session, *fRecord, result)) {
    AppendToLog(kLogError, "VUSK package management operations failed");
    // Closing commits: what the step did half-way must go first.
    session.Rollback();
    return 1;
  }
  // Two results are checked: the bool above says whether the step ran, and result.status how it
  // ended. The && keeps Commit from being called on a bad status, so such a run falls through to
  // the rollback below and returns 1.
  if (result.status == kVuskStatusSuccess && session.Commit()) {
    AppendToLog(kLogInfo,
                "VUSK data successfully updated.  Payload was _not_ physically installed.");
    // No runner is involved on this path, so the final percentage has to be set here.
    SetPercentCompleteAndStatusMessage(100, ContainerMessage(0));
    return 0;
  }
  session.Rollback();
  AppendToLog(kLogError, "VUSK data commit failed");
  return 1;
}

template <class SourceProvider>
std::string InstallPayloadOperation<SourceProvider>::GetOperationType() const {
  return "PayloadInstaller";
}

template <class SourceProvider>
bool InstallPayloadOperation<SourceProvider>::GetMessageIfNotCalled(
    std::shared_ptr<UserInterfaceMessagePrompt>& prompt) {
  prompt = std::make_shared<UserInterfaceMessagePrompt>(
      12, 0, static_cast<NOLTUIRequest::UserResponseIndicator>(2),
      "InstallPayloadOperation - not called");
  return true;
}

template <class SourceProvider>
bool InstallPayloadOperation<SourceProvider>::DoVUSKPackageManagementOperations(
    VUSKSessionPtr& session, VUSKQueryUtilities::PackageManagementOperationResult& result) {
  // The session is tested before the record, so a closed session gives false even when there is no
  // record to write. Without a record `result` stays as the caller passed it.
  if (!session.isOpen) return false;
  if (!fRecord) return true;
  return VUSKQueryUtilities::DoVUSKPackageManagementOperations(session.session, *fRecord, result);
}

// The member bodies are visible only in this source, and the header declares this instantiation
// extern. Another source provider needs its own line here, or its users will not link.
template class InstallPayloadOperation<LocalFileSourceProvider>;
