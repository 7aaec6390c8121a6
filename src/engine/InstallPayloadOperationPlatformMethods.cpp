/*
 * Turns install, repair and uninstall requests into calls on the PayloadRunners instance. An
 * install uses the path and properties it is given, a repair reads both from the database, and a
 * payload uninstall loads its properties through InstallPayloadOperationUtils. The entry points
 * that reach a runner first return 1 for a null operation, because they go on to dereference it.
 * The runner's int is passed back unchanged, while the prompt list and status given to it are
 * locals that end with the call.
 */
#include "engine/InstallPayloadOperationPlatformMethods.h"

#include <vector>

#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallPayloadOperationUtils.h"
#include "engine/PayloadRunners.h"
#include "engine/PhysicalRepairCheck.h"
#include "engine/ThreadOperation.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/NOLTConstants.h"

int InstallPayloadOperationPlatformMethods::InstallPayload(
    FileSystemPath const& /*installerParentPath*/, FileSystemPath const& payloadPath,
    StringMap const& properties, ThreadOperation* operation, UIThreadOperationManager& prompts,
    StringMap& /*out*/) {
  if (operation == nullptr) return 1;
  std::vector<UserInterfaceMessagePrompt> promptList;
  unsigned long status = 0;
  // Only the returned int reaches the caller; whatever the runner leaves in promptList or status
  // is dropped.
  return PayloadRunners::Instance()->InstallPayload(payloadPath, properties, *operation, prompts,
                                                    promptList, status);
}

int InstallPayloadOperationPlatformMethods::UninstallBootstrapper(
    std::string const& sessionID, ThreadOperation* operation, UIThreadOperationManager& prompts) {
  if (operation == nullptr) return 1;
  operation->AppendToLog(LogAppender::kLogDebug, "Uninstalling bootstrapper...");
  std::vector<UserInterfaceMessagePrompt> promptList;
  // The session ID is the only property sent. Unlike UninstallPayload below, nothing is loaded
  // from storage for this call.
  StringMap const properties{{NOLTConstants::kPropSessionID, sessionID}};
  unsigned long status = 0;
  return PayloadRunners::Instance()->UninstallPayload("", properties, *operation, prompts,
                                                      promptList, status);
}

bool InstallPayloadOperationPlatformMethods::WriteThirdPartyPayloadVUSKData(
    vuskiSession* /*session*/, std::string const& /*payloadCode*/,
    FileSystemPath const& /*payloadPath*/) {
  return true;
}

int InstallPayloadOperationPlatformMethods::RepairPayload(
    std::string const& effectiveCode, std::string const& /*sessionKey*/, ThreadOperation* operation,
    FileSystemPath& sessionPayloadPath, UIThreadOperationManager& prompts, StringMap& /*out*/) {
  if (operation == nullptr) return 1;
  VUSKSessionPtr session;
  if (!session.Open()) return 1;

  char const* storedPath = nullptr;
  // A success status alone is not enough: the path below is built from the pointer, so a null
  // value has to fail here as well.
  if (vuskGetPayloadData(session.session, effectiveCode.c_str(), kVuskDomainInstaller,
                         "payloadPath", &storedPath) != kVuskStatusSuccess ||
      storedPath == nullptr) {
    operation->AppendToLog(LogAppender::kLogError,
                           "Unable to read payload path for repair operation.");
    return 1;
  }
  FileSystemPath path(storedPath);

  char const** pairs = nullptr;
  if (vuskGetPayloadDataKeysAndValues(session.session, effectiveCode.c_str(),
                                      kVuskDomainInstallProperties, &pairs) != kVuskStatusSuccess) {
    operation->AppendToLog(LogAppender::kLogError,
                           "Unable to read install properties for repair operation.");
    return 1;
  }
  StringMap properties;
  // The pairs are memory of the session, valid only until it closes. They are put into a map of
  // strings here, which must stay ahead of the Close below.
  InstallPayloadOperationUtils::AddKeyValuePairs(pairs, properties);
  // Only reads happened; nothing is to be kept.
  session.Rollback();
  session.Close();

  // The stored path wins whenever it exists. The session's path replaces it only when the stored
  // one is missing and the session's one is there; if both are missing, the stored path still goes
  // to the runner. For example, stored A missing and session B present gives B, while A and B both
  // present gives A.
  if (!FileSystemUtils::Exists(path) && FileSystemUtils::Exists(sessionPayloadPath)) {
    operation->AppendToLog(
        LogAppender::kLogInfo,
        "Physical payload repair using session payload because original payload is missing.");
    operation->AppendToLog(LogAppender::kLogInfo,
                           "Session payload path: " + sessionPayloadPath.AsUTF8String());
    path = sessionPayloadPath;
  }

  // A refused repair returns 0, so the caller sees success although no runner was started. The
  // database session is already closed here, so it is not held open during the repair.
  if (!physical_repair::Allowed(properties, *operation)) return 0;
  std::vector<UserInterfaceMessagePrompt> promptList;
  unsigned long status = 0;
  return PayloadRunners::Instance()->RepairPayload(path, properties, *operation, prompts,
                                                   promptList, status);
}

int InstallPayloadOperationPlatformMethods::UninstallPayload(std::string const& effectiveCode,
                                                             std::string const& sessionKey,
                                                             ThreadOperation* operation,
                                                             UIThreadOperationManager& prompts,
                                                             StringMap& /*out*/) {
  if (operation == nullptr) return 1;
  StringMap properties;
  // The code is used twice: here to find the stored properties and below to tell the runner which
  // payload to remove. If loading fails, the function returns 1 before any runner is called, so
  // nothing is removed.
  if (!InstallPayloadOperationUtils::LoadPayloadRepairOrUninstallProperties(effectiveCode,
                                                                            sessionKey, properties))
    return 1;
  std::vector<UserInterfaceMessagePrompt> promptList;
  unsigned long status = 0;
  return PayloadRunners::Instance()->UninstallPayload(effectiveCode, properties, *operation,
                                                      prompts, promptList, status);
}
