/*
 * Carries out a repair or removal of a third party package as its proxy data describes, then
 * updates the payload's records. The constructor reads everything from the component up front,
 * since the component isn't kept for the later run. The call operator runs the physical action if
 * it is supported, judges the package's exit code against the declared success ranges, and changes
 * the records last, in one session. An unsupported action goes straight to the records. Failures
 * share one closing message, while success sends its own, with the proxy's messages if there are
 * any.
 */
#include "engine/ModifyInstalledThirdPartyPayloadOperation.h"

#include <stdexcept>

#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallPayloadOperationPlatformMethods.h"
#include "engine/ThirdPartyPayloadSupportUtilites.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadOperationConstants.h"
#include "payload/ThirdPartyComponent.h"

namespace {

// Codes 1 to 4 and 6 are failures, which leaves 0, 5 and 7 as forms of success.
bool IsFailure(PayloadOperationConstants::OperationResult judged) {
  return (judged >= 1 && judged <= 4) || judged == 6;
}

}  // namespace

ModifyInstalledThirdPartyPayloadOperation::ModifyInstalledThirdPartyPayloadOperation(
    std::string const& payloadCode, std::string const& sessionKey,
    PayloadOperationConstants::InstallAction action, std::string const& mediaPathUTF8,
    PayloadProxy::ThirdPartyComponent& component, InstallerEngine* engine)
    : fPayloadCode(payloadCode),
      fSessionKey(sessionKey),
      fAction(action),
      fMediaPath(FileSystemPath::PathFromUTF8(mediaPathUTF8)) {
  // The name is asked for first, and the type only if that worked. Either failure throws, so no
  // operation object exists without both.
  if (!ThirdPartyPayloadSupportUtilites::GetPackageName(component, engine, fPackageName) ||
      !ThirdPartyPayloadSupportUtilites::GetPackageType(component, fPackageType))
    throw std::runtime_error("Unable to get package name or type from third party proxy file");
  // Prepared here from the same key, code and action, and used when the records step runs.
  fRecord =
      std::make_shared<VUSKQueryUtilities::PackageManagementData>(sessionKey, payloadCode, action);
  PayloadProxy::ThirdPartyCapabilities capabilities = component.ThirdPartyCapabilitiesData();
  // For an action other than repair or remove neither branch runs: fSupportsAction stays false,
  // the messages stay empty, and the run changes records alone.
  if (action == PayloadOperationConstants::kActionRepair) {
    PayloadProxy::ThirdPartyCapabilitiesRepair repair =
        capabilities.ThirdPartyCapabilitiesRepairData();
    repair.RepairMessage().Get(fMessages);
    fSupportsAction = repair.SupportsRepair();
  } else if (action == PayloadOperationConstants::kActionRemove) {
    PayloadProxy::ThirdPartyCapabilitiesUninstall uninstall =
        capabilities.ThirdPartyCapabilitiesUninstallData();
    uninstall.UninstallMessage().Get(fMessages);
    fSupportsAction = uninstall.SupportsUninstall();
  }
  // For an unsupported action the ranges and arguments stay empty, as no package command will be
  // run with them.
  if (fSupportsAction) {
    ThirdPartyPayloadSupportUtilites::GetOperationSuccessRanges(component, action, fSuccessRanges);
    ThirdPartyPayloadSupportUtilites::GetOperationArguments(component, action, fArgumentPrefix,
                                                            fArgumentDelimiter, fArguments);
  }
}

ModifyInstalledThirdPartyPayloadOperation::~ModifyInstalledThirdPartyPayloadOperation() = default;

int ModifyInstalledThirdPartyPayloadOperation::operator()(
    UIThreadOperationManager& prompts, std::vector<UserInterfaceMessagePrompt>& /*promptList*/) {
  // Keeps 0 when no physical action runs, so the judging step below has a defined value to work
  // on.
  unsigned long exitCode = 0;
  int statusCode = PayloadOperationConstants::kOperationResultFailed;
  StringMap arguments;
  int result = 1;
  // Used by the failing exits alone; the status is the general failure unless a missing repair
  // source has replaced it.
  auto finish = [&]() {
    SetPercentCompleteAndStatusMessage(100, ContainerMessage(statusCode, arguments));
    return result;
  };

  if (fSupportsAction) {
    StringMap scratch;
    if (fAction == PayloadOperationConstants::kActionRemove) {
      AppendToLog(kLogInfo, "Uninstalling third party payload");
      result = InstallPayloadOperationPlatformMethods::UninstallThirdPartyPayload(
          fPayloadCode, fSessionKey, fPackageType, fArgumentPrefix, fArgumentDelimiter, fArguments,
          this, prompts, exitCode, scratch);
    } else if (fAction == PayloadOperationConstants::kActionRepair) {
      // Named in the answer when nothing is found: the path looked for.
      FileSystemPath source = fMediaPath;
      // The session's copy is preferred, and the path stored in the database is consulted only
      // when that copy doesn't exist.
      bool found = false;
      if (FileSystemUtils::Exists(fMediaPath)) {
        AppendToLog(kLogInfo, "Session includes payload source for repair");
        found = true;
      } else {
        VUSKSessionPtr session;
        if (session.Open()) {
          char const* stored = nullptr;
          // A missing or empty value doesn't count as found; the source then remains the session's
          // path, and that is what the answer names.
          if (vuskGetPayloadData(
                  session.session, fPayloadCode.c_str(), kVuskDomainInstallProperties,
                  NOLTConstants::kPropMediaPath.c_str(), &stored) == kVuskStatusSuccess &&
              stored != nullptr && *stored != '\0') {
            // Turned into a path while the session is still open; the stored pointer isn't used
            // after the session closes.
            source = FileSystemPath::PathFromUTF8(stored);
            found = true;
          }
          // The session was used for reading, and closing commits, so it is rolled back first.
          session.Rollback();
          session.Close();
        }
      }
      // Checked again because a path taken from the database may no longer exist, for instance
      // when its volume isn't mounted.
      if (!found || !FileSystemUtils::Exists(source)) {
        arguments = {{NOLTConstants::kPropMediaPath, source.AsUTF8String()}};
        statusCode = PayloadOperationConstants::kOperationResultSourceNotFound;
        return finish();
      }
      AppendToLog(kLogInfo, "Repairing third party payload with source: " + source.AsUTF8String());
      result = InstallPayloadOperationPlatformMethods::RepairThirdPartyPayload(
          source, fPayloadCode, fSessionKey, fPackageType, fArgumentPrefix, fArgumentDelimiter,
          fArguments, this, prompts, exitCode, scratch);
    } else {
      result = 1;
    }
    // A nonzero result ends here, before the exit code is judged and before the records step
    // below. Zero isn't success yet: the exit code still has to pass.
    if (result != 0) return finish();
  } else {
    AppendToLog(kLogInfo, "Payload doesn't support physical action.  Treating as success.");
  }

  auto judged = PayloadOperationConstants::kOperationResultSuccess;
  // Two tests must pass: the exit code has to be interpretable, and the verdict must not be a
  // failing one. A verdict of 5 goes on to the records, while 4 stops the operation.
  bool judgedFailed = !ThirdPartyPayloadSupportUtilites::InterpretThirdPartyExitCode(
                          exitCode, fSuccessRanges, fPackageType, StringMap(), judged) ||
                      IsFailure(judged);
  // The verdict stops only a supported action. Without one no package ran, so there is no real
  // exit code to fail on.
  if (judgedFailed && fSupportsAction) {
    result = 1;
    return finish();
  }

  // Opened after the physical action, so no session of this method is held while the package runs.
  // A failure from here on answers 1 although that action, if there was one, has already been
  // done.
  VUSKSessionPtr session;
  if (!session.Open()) {
    result = 1;
    return finish();
  }
  VUSKQueryUtilities::PackageManagementOperationResult record;
  // A step that answers true may still carry a failing status, and closing
  // commits: only an applied step is committed.
  if (DoVUSKPackageManagementOperations(session, record) && record.status == kVuskStatusSuccess &&
      session.Commit()) {
    // The proxy's messages take precedence over the verdict: with messages present, a verdict of 0
    // or 5 is reported as 7 together with them.
    if (!fMessages.empty())
      SetPercentCompleteAndStatusMessage(
          100, ContainerMessage(PayloadOperationConstants::kOperationResultSuccessWithMessages,
                                fMessages));
    else
      SetPercentCompleteAndStatusMessage(100, ContainerMessage(judged));
    session.Close();
    return 0;
  }
  // Also reached when the commit itself failed; without the rollback, closing would try to commit
  // the unfinished step.
  session.Rollback();
  session.Close();
  result = 1;
  return finish();
}

std::string ModifyInstalledThirdPartyPayloadOperation::GetOperationType() const {
  return "ModifyThirdPartyPayloadOperation";
}

bool ModifyInstalledThirdPartyPayloadOperation::GetMessageIfNotCalled(
    std::shared_ptr<UserInterfaceMessagePrompt>& prompt) {
  prompt = std::make_shared<UserInterfaceMessagePrompt>(
      12, 0, static_cast<NOLTUIRequest::UserResponseIndicator>(2),
      "ModifyInstalledThirdPartyPayloadOperation - not called");
  return true;
}

bool ModifyInstalledThirdPartyPayloadOperation::DoVUSKPackageManagementOperations(
    VUSKSessionPtr& session, VUSKQueryUtilities::PackageManagementOperationResult& result) {
  // Only the record is tested, so the caller must pass a session that is already open, and must
  // commit or roll back itself.
  if (!fRecord) return false;
  return VUSKQueryUtilities::DoVUSKPackageManagementOperations(session.session, *fRecord, result);
}
