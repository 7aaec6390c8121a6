/*
 * Runs a third party package once and records it in the installed-products database. The
 * constructor gathers everything from the proxy, including whether the package is already
 * installed, so the run itself needs only the members. The run goes through the platform methods,
 * judges the exit code and then, on success, writes the record and the properties in one database
 * session that is committed as a whole. A failure at any of these steps ends in the same failed
 * status.
 */
#include "engine/InstallThirdPartyPayloadOperation.h"

#include <stdexcept>

#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallPayloadOperationPlatformMethods.h"
#include "engine/ThirdPartyPayloadSupportUtilites.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/DataAccessUtilities.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadAccessor.h"
#include "payload/PayloadOperationConstants.h"
#include "payload/ThirdPartyComponent.h"

namespace {

// Judged results that count as failure.
bool IsFailure(PayloadOperationConstants::OperationResult judged) {
  // Results 1 to 4 and 6 fail; 0, 5 and 7, for example, pass and may become the final status.
  return (judged >= 1 && judged <= 4) || judged == 6;
}

}  // namespace

// Throws before the object exists when the proxy is missing or incomplete, so an operation that
// was built has its name, type and payload code. The source provider is copied into the operation.
template <class SourceProvider>
InstallThirdPartyPayloadOperation<SourceProvider>::InstallThirdPartyPayloadOperation(
    std::shared_ptr<PayloadAccessor> const& payload, std::string const& sessionKey,
    FileSystemPath const& installerParentPath, SourceProvider& source, StringMap properties,
    InstallerEngine* engine)
    : fInstallerParentPath(installerParentPath),
      fSource(source),
      fSessionKey(sessionKey),
      fPayloadPath(source.GetPath()),
      fProperties(std::move(properties)) {
  if (!payload || !payload->proxyStore)
    throw std::runtime_error("Unable to get package name or type from third party proxy file");
  PayloadProxy::ThirdPartyComponent component = payload->proxyStore->ThirdPartyComponentData();
  if (!ThirdPartyPayloadSupportUtilites::GetPackageName(component, engine, fPackageName) ||
      !ThirdPartyPayloadSupportUtilites::GetPackageType(component, fPackageType))
    throw std::runtime_error("Unable to get package name or type from third party proxy file");
  ThirdPartyPayloadSupportUtilites::GetOperationSuccessRanges(
      component, PayloadOperationConstants::kActionInstall, fSuccessRanges);
  ThirdPartyPayloadSupportUtilites::GetOperationArguments(
      component, PayloadOperationConstants::kActionInstall, fArgumentPrefix, fArgumentDelimiter,
      fArguments);
  // The script runs here, not on the install thread; the run only looks at the stored answer.
  ThirdPartyPayloadSupportUtilites::RunIsInstalledScript(component, engine, fAlreadyInstalled);

  std::string productName, productVersion, buildIdentifier;
  if (!DataAccessUtilities::GetPayloadPropertiesFromAccesssor(payload, fPayloadCode, productName,
                                                              productVersion, buildIdentifier))
    throw std::runtime_error("Unable to get metadata from proxy file for third party install");
  // The database record is prepared once here and handed over unchanged when the package has been
  // installed.
  fRecord = std::make_shared<VUSKQueryUtilities::PackageManagementData>(
      sessionKey, fPayloadCode, PayloadOperationConstants::kActionInstall);
  fRecord->productName = productName;
  fRecord->productVersion = productVersion;
  std::string family, satisfiesName, satisfiesVersion;
  // The family is optional: without it the record keeps its default and the install goes on.
  if (DataAccessUtilities::GetSatisfiesData(payload, family, satisfiesName, satisfiesVersion))
    fRecord->productFamily = family;
  fRecord->buildIdentifier = buildIdentifier;

  // Whether any message is found here later decides between the plain judged status and the one
  // that carries messages.
  component.ThirdPartyCapabilitiesData().ThirdPartyCapabilitiesInstallData().InstallMessage().Get(
      fMessages);
}

template <class SourceProvider>
InstallThirdPartyPayloadOperation<SourceProvider>::~InstallThirdPartyPayloadOperation() = default;

// `result` decides whether the database is touched and what is returned, while `judged` shapes the
// status on success. Both start as success, so a package that is already installed skips the run
// and goes straight to being recorded.
template <class SourceProvider>
int InstallThirdPartyPayloadOperation<SourceProvider>::operator()(
    UIThreadOperationManager& prompts, std::vector<UserInterfaceMessagePrompt>& /*promptList*/) {
  ContainerMessage status(PayloadOperationConstants::kOperationResultFailed);
  // The path is asked for again at run time, so the run and the stored properties use the
  // provider's current answer, not the one from construction.
  fPayloadPath = fSource.GetPath();
  unsigned long exitCode = 0;
  auto judged = PayloadOperationConstants::kOperationResultSuccess;
  int result = 0;

  if (fAlreadyInstalled) {
    AppendToLog(kLogInfo, "Third party payload already installed.");
  } else {
    // emplace keeps a path or folder that the caller already set. Both entries join `fProperties`,
    // so they are passed to the package and, if whitelisted, stored later.
    fProperties.emplace(NOLTConstants::kPropThirdPartyPayloadPath, fPayloadPath.AsUTF8String());
    fProperties.emplace(NOLTConstants::kPropThirdPartyPayloadDir,
                        fPayloadPath.Parent().AsUTF8String());
    StringMap scratch;
    result = InstallPayloadOperationPlatformMethods::InstallThirdPartyPayload(
        fInstallerParentPath, fPayloadPath, fPackageType, fProperties, fArgumentPrefix,
        fArgumentDelimiter, fArguments, this, prompts, exitCode, scratch);
    AppendToLog(kLogInfo,
                "Third party payload succeded.  Testing return code: " + std::to_string(exitCode));
    // The exit code can only turn success into failure: a nonzero result from the platform method
    // stays nonzero even when the code lies in a success range.
    if (!ThirdPartyPayloadSupportUtilites::InterpretThirdPartyExitCode(
            exitCode, fSuccessRanges, fPackageType, fProperties, judged) ||
        IsFailure(judged))
      result = 1;
  }

  // Reached with 0 only after a run that was judged good or for a package already present, so a
  // failed package is never recorded.
  if (result == 0) {
    SetPercentComplete(20);
    VUSKSessionPtr session;
    if (!session.Open()) {
      result = 1;
    } else {
      SetPercentComplete(40);
      VUSKQueryUtilities::PackageManagementOperationResult record;
      if (DoVUSKPackageManagementOperations(session, record)) {
        // Closing would commit too, but a commit that fails must not end as
        // success.
        if (session.Commit()) {
          // Messages replace a plain success status, but a success with a remark keeps its own
          // status and the messages are not shown.
          if (fMessages.empty())
            status = ContainerMessage(judged);
          else if (judged == PayloadOperationConstants::kOperationResultSuccessWithRemark)
            status = ContainerMessage(judged);
          else
            status = ContainerMessage(
                PayloadOperationConstants::kOperationResultSuccessWithMessages, fMessages);
        } else {
          session.Rollback();
          result = 1;
        }
      } else {
        session.Rollback();
        result = 1;
      }
      SetPercentComplete(60);
      session.Close();
    }
  }
  // Every failing path arrives here, so the status and the return value cannot disagree.
  if (result != 0) status = ContainerMessage(PayloadOperationConstants::kOperationResultFailed);
  SetPercentCompleteAndStatusMessage(100, status);
  return result;
}

template <class SourceProvider>
std::string InstallThirdPartyPayloadOperation<SourceProvider>::GetOperationType() const {
  return "InstallThirdPartyPayloadOperation";
}

template <class SourceProvider>
bool InstallThirdPartyPayloadOperation<SourceProvider>::GetMessageIfNotCalled(
    std::shared_ptr<UserInterfaceMessagePrompt>& prompt) {
  prompt = std::make_shared<UserInterfaceMessagePrompt>(
      12, 0, static_cast<NOLTUIRequest::UserResponseIndicator>(2),
      "InstallThirdPartyPayloadOperation - not called");
  return true;
}

// Writes the package record first and the properties after it, all in the caller's session. On
// true the caller must still commit; on false the pending writes are already rolled back.
template <class SourceProvider>
bool InstallThirdPartyPayloadOperation<SourceProvider>::DoVUSKPackageManagementOperations(
    VUSKSessionPtr& session, VUSKQueryUtilities::PackageManagementOperationResult& result) {
  if (!session.isOpen) return false;
  // The call and the status it reports are separate answers, and both must be good.
  if (!fRecord ||
      !VUSKQueryUtilities::DoVUSKPackageManagementOperations(session.session, *fRecord, result) ||
      result.status != kVuskStatusSuccess) {
    session.Rollback();
    return false;
  }
  vuskStatus status = kVuskStatusSuccess;
  std::set<std::string> const whitelist = NOLTConstants::GetWhitelistPayloadProperties();
  // Stops at the first write that fails and keeps its status, which the check below turns into a
  // rollback.
  for (auto const& [name, value] : fProperties) {
    if (whitelist.count(name) == 0) continue;
    status = vuskSetPayloadData(session.session, fPayloadCode.c_str(), kVuskDomainInstallProperties,
                                name.c_str(), value.c_str());
    if (status != kVuskStatusSuccess) break;
  }
  // Skipped after a failed property write. A false answer carries no status of its own, so -16
  // stands in to send it down the same rollback path.
  if (status == kVuskStatusSuccess &&
      !InstallPayloadOperationPlatformMethods::WriteThirdPartyPayloadVUSKData(
          session.session, fPayloadCode, fPayloadPath))
    status = -16;
  if (status != kVuskStatusSuccess) {
    session.Rollback();
    return false;
  }
  return true;
}

// The members are defined in this file and the header declares this instantiation extern, so
// another source provider needs its own line here to link.
template class InstallThirdPartyPayloadOperation<LocalFileSourceProvider>;
