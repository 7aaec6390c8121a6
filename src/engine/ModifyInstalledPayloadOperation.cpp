/*
 * Repairs or removes a recorded payload, or changes just its records, depending on the action and
 * on which collections hold it. The call operator first resolves the requested code to the
 * effective one and collects the holders in a short database session, then closes that session and
 * acts. Physical work goes to the platform methods, whose result is mapped to an operation result
 * and a status code; records-only work runs in a session of its own. Closing a session commits, so
 * paths that must leave nothing behind roll back first. Once the action is chosen, all outcomes
 * meet in one final message at 100 percent.
 */
#include "engine/ModifyInstalledPayloadOperation.h"

#include <set>

#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallPayloadOperationPlatformMethods.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/NOLTConstants.h"
#include "payload/PayloadMediaSource.h"
#include "payload/VUSKQueryUtilities.h"

namespace {

// The operation result and status code of a physical repair or removal.
void MapPlatformResult(int platformResult, int& result, int& statusCode) {
  // Result 3 counts as success with a remark (0 and status 5), while 1 and 2 keep their value with
  // status 2. Another value, say 7, gives result 7 with status 0, which the caller's finish step
  // then turns into the failed status.
  switch (platformResult) {
    case 0:
      result = 0;
      statusCode = 0;
      break;
    case 1:
    case 2:
      result = platformResult;
      statusCode = 2;
      break;
    case 3:
      result = 0;
      statusCode = 5;
      break;
    default:
      result = platformResult;
      statusCode = 0;
      break;
  }
}

}  // namespace

ModifyInstalledPayloadOperation::ModifyInstalledPayloadOperation(
    std::string const& payloadCode, std::string const& sessionKey,
    PayloadOperationConstants::InstallAction action, std::string const& mediaPathUTF8)
    : fPayloadCode(payloadCode),
      fSessionKey(sessionKey),
      fAction(action),
      fMediaPath(FileSystemPath::PathFromUTF8(mediaPathUTF8)) {}

ModifyInstalledPayloadOperation::~ModifyInstalledPayloadOperation() = default;

int ModifyInstalledPayloadOperation::operator()(
    UIThreadOperationManager& prompts, std::vector<UserInterfaceMessagePrompt>& /*promptList*/) {
  AppendToLog(kLogInfo,
              "Session " + fSessionKey + " modify request for VeltoCode: " + fPayloadCode);
  // Starts as a failure, so the early exits below can return through finish without setting
  // anything: result 1 with status 0 is reported as failed.
  int result = 1;
  int statusCode = 0;
  std::map<std::string, std::string> arguments;

  // Captures by reference, so it reports the values as they stand when it is called. A status that
  // is already specific, such as 6 for a missing repair source, passes through unchanged.
  auto finish = [&]() {
    // The workflows read only the final message: an operation that failed
    // must not end with a success code there, or a removal that did nothing
    // passes for done.
    if (result != 0 && statusCode == PayloadOperationConstants::kOperationResultSuccess)
      statusCode = PayloadOperationConstants::kOperationResultFailed;
    SetPercentCompleteAndStatusMessage(100, ContainerMessage(statusCode, arguments));
    return result;
  };

  std::string effectiveCode;
  std::set<std::string> collections;
  {
    // Lives in its own block so that it is closed before the action starts; ChangeRecordsOnly and
    // Repair open their own sessions.
    VUSKSessionPtr session;
    if (!session.Open()) {
      AppendToLog(kLogInfo, "Unable to open VUSK session");
      return finish();
    }
    if (!VUSKQueryUtilities::GetEffectiveVeltoCodeFromOriginal(session.session, fPayloadCode,
                                                               effectiveCode)) {
      AppendToLog(kLogError, "Unable to get effective VeltoCode for original: " + fPayloadCode);
      return finish();
    }
    // Kept whatever happens next: this session was the last to touch it.
    if (vuskSetPayloadData(session.session, effectiveCode.c_str(), kVuskDomainInstaller,
                           NOLTConstants::kPropMostRecentManipulatingSession.c_str(),
                           fSessionKey.c_str()) == kVuskStatusSuccess)
      session.Commit();
    AppendToLog(kLogInfo, "Effective VeltoCode for: " + fPayloadCode + " is " + effectiveCode);
    if (!VUSKQueryUtilities::GetInstallingCollectionsFromVeltoCode(session.session, effectiveCode,
                                                                   collections)) {
      AppendToLog(kLogError, "Unable to get installing collections for VeltoCode: " + fPayloadCode);
      session.Rollback();
      return finish();
    }
    // The rest of the session was reading, and this keeps the closing commit from writing anything
    // more.
    session.Rollback();
  }
  // Collections are compared with the session key: this session holds the payload when its key is
  // among them.
  bool installedForCurrent = false;
  for (std::string const& collection : collections) {
    AppendToLog(kLogInfo, "\tInstalled by collectionID: " + collection);
    if (collection == fSessionKey) installedForCurrent = true;
  }

  switch (fAction) {
    case PayloadOperationConstants::kActionInstall:
      // The payload is already on disk for some collection, so an install request touches no files
      // here.
      result = ChangeRecordsOnly(true);
      break;
    case PayloadOperationConstants::kActionRepair:
      if (!installedForCurrent) {
        AppendToLog(kLogError,
                    "Payload cannot be repaired because it is not installed for current "
                    "collection");
        result = 1;
        break;
      }
      result = Repair(effectiveCode, prompts, statusCode, arguments);
      break;
    case PayloadOperationConstants::kActionRemove:
      // Files go only when this session is the sole holder. With holders {A, B} and session A the
      // size is 2, so just A's records are changed; with {A} the payload is physically
      // uninstalled. A session that isn't a holder also takes the records-only path.
      if (installedForCurrent && collections.size() == 1) {
        // Not read afterwards, so the final message of a removal carries no arguments.
        std::map<std::string, std::string> scratch;
        int platformResult = InstallPayloadOperationPlatformMethods::UninstallPayload(
            effectiveCode, fSessionKey, this, prompts, scratch);
        AppendToLog(kLogInfo,
                    "Physical payload uninstall result:" + std::to_string(platformResult));
        MapPlatformResult(platformResult, result, statusCode);
      } else {
        result = ChangeRecordsOnly(false);
      }
      break;
    default:
      AppendToLog(kLogError,
                  "Unkown payload action request: " + std::to_string(static_cast<int>(fAction)));
      result = 1;
      break;
  }
  return finish();
}

// The flag chooses the wording of the log and nothing else; what is written to the database
// follows from fAction. Its failures return 1 and leave the status to the caller's finish step.
int ModifyInstalledPayloadOperation::ChangeRecordsOnly(bool install) {
  VUSKSessionPtr session;
  if (!session.Open()) {
    AppendToLog(kLogInfo, install ? "Unable to open VUSK for install manipulation"
                                  : "Unable to open VUSK for uninstall manipulation");
    return 1;
  }
  VUSKQueryUtilities::PackageManagementOperationResult record;
  // A step that answers true can still carry a failing database status; in
  // both cases what it did half-way must not reach the commit that closing
  // makes.
  if (!DoVUSKPackageManagementOperations(session, record) || record.status != kVuskStatusSuccess) {
    session.Rollback();
    AppendToLog(kLogInfo, install ? "VUSK install manipulation failed"
                                  : "VUSK uninstall manipulation failed");
    return 1;
  }
  // A failed commit is rolled back explicitly, because the session's closing would otherwise try
  // to commit the same changes again.
  if (!session.Commit()) {
    session.Rollback();
    AppendToLog(kLogInfo, install ? "Unable to commit VUSK Install changes"
                                  : "Unable to commit VUSK uninstall changes");
    return 1;
  }
  return 0;
}

int ModifyInstalledPayloadOperation::Repair(std::string const& effectiveCode,
                                            UIThreadOperationManager& prompts, int& statusCode,
                                            std::map<std::string, std::string>& arguments) {
  // Starts as the session's own copy, so if the database can't be opened the answer still names a
  // path that was looked for.
  FileSystemPath source = fMediaPath;
  if (FileSystemUtils::Exists(fMediaPath)) {
    AppendToLog(kLogInfo, "Session includes local copy of payload for repair source");
  } else {
    // The stored media record names where the payload came from. Without
    // one there is nothing to repair from: the working directory is no
    // payload.
    bool found = false;
    VUSKSessionPtr session;
    if (session.Open()) {
      // The type, volume order and media name are filled because the query asks for them; the
      // repair uses just the path.
      PayloadMediaSource::MediaType type = PayloadMediaSource::kMediaTypeLocal;
      unsigned short volumeOrder = 0;
      std::string mediaName;
      found = PayloadMediaSource::GetVUSKMediaInformation(session.session, effectiveCode, type,
                                                          volumeOrder, source, mediaName);
      // Nothing was meant to be written, so the closing commit is given nothing to keep.
      session.Rollback();
      session.Close();
    }
    // A stored record isn't enough: the volume it names may no longer be mounted, so the path must
    // exist now.
    if (!found || !FileSystemUtils::Exists(source)) {
      AppendToLog(kLogInfo, "Unable to find payload at path: " + source.AsUTF8String());
      arguments[NOLTConstants::kPropMediaPath] = source.AsUTF8String();
      statusCode = 6;
      return 1;
    }
  }
  AppendToLog(kLogInfo, "Repair payload source package: " + source.AsUTF8String());
  std::map<std::string, std::string> scratch;
  int platformResult = InstallPayloadOperationPlatformMethods::RepairPayload(
      effectiveCode, fSessionKey, this, source, prompts, scratch);
  AppendToLog(kLogInfo, "Physical payload repair result:" + std::to_string(platformResult));
  int result = 1;
  MapPlatformResult(platformResult, result, statusCode);
  return result;
}

std::string ModifyInstalledPayloadOperation::GetOperationType() const {
  return "PayloadUninstaller";
}

bool ModifyInstalledPayloadOperation::GetMessageIfNotCalled(
    std::shared_ptr<UserInterfaceMessagePrompt>& prompt) {
  prompt = std::make_shared<UserInterfaceMessagePrompt>(
      12, 0, static_cast<NOLTUIRequest::UserResponseIndicator>(2), "Unable to uninstall");
  return true;
}

bool ModifyInstalledPayloadOperation::DoVUSKPackageManagementOperations(
    VUSKSessionPtr& session, VUSKQueryUtilities::PackageManagementOperationResult& result) {
  // The caller opens the session before and commits or rolls back after. The record is built from
  // the code as requested, not from the effective code that the physical repair and removal
  // receive.
  if (!session.isOpen) return false;
  return VUSKQueryUtilities::DoVUSKPackageManagementOperations(
      session.session,
      VUSKQueryUtilities::PackageManagementData(fSessionKey, fPayloadCode, fAction), result);
}
