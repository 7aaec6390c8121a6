// The third party half of InstallPayloadOperationPlatformMethods.

#include <vector>

#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallPayloadOperationPlatformMethods.h"
#include "engine/InstallPayloadOperationUtils.h"
#include "engine/PayloadRunners.h"
#include "engine/PhysicalRepairCheck.h"
#include "engine/ThreadOperation.h"
#include "foundation/ExecUtils.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/PayloadProxyFileConstants.h"
#include "platform/SystemRoot.h"

namespace {

using StringMap = InstallPayloadOperationPlatformMethods::StringMap;

const char kCFMLauncherPath[] =
    "/System/Library/Frameworks/Carbon.framework/Versions/A/Support/LaunchCFMApp";
const char kThirdPartyNOLTProperty[] = "THIRD_PARTY_NOLT";
// The launcher's status for a program it could not start, and ExecUtils'
// for a launcher that could not be started.
constexpr int kLaunchFailedStatus = 71;

// {"THIRD_PARTY_NOLT" = "1"} and then every entry of `properties`, without
// replacing the flag.
StringMap ThirdPartyNOLTProperties(StringMap const& properties) {
  StringMap out{{kThirdPartyNOLTProperty, "1"}};
  // map::insert skips a key that is already present, so a "THIRD_PARTY_NOLT" = "0" in `properties`
  // loses to the "1" placed first.
  out.insert(properties.begin(), properties.end());
  return out;
}

// The stored install properties of `payloadCode`, after the flag. The log
// texts name the action ("repair" or "uninstall").
bool LoadThirdPartyProperties(std::string const& payloadCode, std::string const& action,
                              ThreadOperation& operation, StringMap& properties) {
  // Assigning the flag alone drops whatever the caller's map held and puts the flag in before the
  // stored pairs, which then cannot replace it. After a false return the map holds just this
  // entry.
  properties = {{kThirdPartyNOLTProperty, "1"}};
  VUSKSessionPtr session;
  if (!session.Open()) {
    operation.AppendToLog(LogAppender::kLogError,
                          "Unable to access install properties for " + action + " operation.");
    return false;
  }
  char const** pairs = nullptr;
  bool read =
      vuskGetPayloadDataKeysAndValues(session.session, payloadCode.c_str(),
                                      kVuskDomainInstallProperties, &pairs) == kVuskStatusSuccess;
  // The pairs are copied into strings here, while the session is still open, so `properties` does
  // not depend on it after the close below.
  if (read) InstallPayloadOperationUtils::AddKeyValuePairs(pairs, properties);
  // Nothing was written, so there is nothing to commit. The session is closed before `read` is
  // tested, so the failure path does not leave it open.
  session.Rollback();
  session.Close();
  if (!read) {
    operation.AppendToLog(LogAppender::kLogError,
                          "Unable to read install properties for " + action + " operation.");
    return false;
  }
  return true;
}

}  // namespace

// What 0 means depends on the type. For a CFM application it says only that the launcher ran the
// program, and the caller still has to judge `exitCode`; for "nolt1" it is the runner's own
// result. An unsupported type leaves `exitCode` as the caller set it.
int InstallPayloadOperationPlatformMethods::InstallThirdPartyPayload(
    FileSystemPath const& /*installerParentPath*/, FileSystemPath const& payloadPath,
    std::string const& type, StringMap const& properties, std::string const& /*prefix*/,
    std::string const& /*delimiter*/, StringMap const& /*arguments*/, ThreadOperation* operation,
    UIThreadOperationManager& prompts, unsigned long& exitCode, StringMap& /*out*/) {
  // The CFM branch does not refuse a null operation, so logging has to tolerate one; the "nolt1"
  // branch hands the operation on by reference and therefore returns early without it.
  auto log = [operation](LogAppender::LogLevel level, std::string const& text) {
    if (operation != nullptr) operation->AppendToLog(level, text);
  };
  log(LogAppender::kLogInfo, "Installing third party payload");

  if (type == PayloadProxyFileConstants::kThirdPartyTypeCfmApplication) {
    // The launcher is the program and the payload its only argument; the install properties are
    // not passed to a CFM application.
    std::vector<std::string> const command{platform::SystemRoot::Resolve(kCFMLauncherPath),
                                           payloadPath.AsNative()};
    log(LogAppender::kLogInfo, "Running CFM app: " + payloadPath.AsNative());
    bool ioError = false;
    int status = ExecUtils::RunExecutable(command, nullptr, 0, nullptr, ioError, true);
    exitCode = static_cast<unsigned long>(status);
    // A program that ran and ended with status 3 gives 0 here with `exitCode` 3, because only the
    // caller knows the success ranges. Status 71 or an i/o error gives 1, though `exitCode` is set
    // by then too.
    if (status != kLaunchFailedStatus && !ioError) {
      if (operation != nullptr) operation->SetStatusMessage(ContainerMessage(0));
      return 0;
    }
    log(LogAppender::kLogInfo, "LaunchCFMApp returned " + std::to_string(status));
    if (ioError) log(LogAppender::kLogInfo, "LaunchCFMApp had an i/o error");
    return 1;
  }

  if (type == PayloadProxyFileConstants::kThirdPartyTypeNOLT1) {
    if (operation == nullptr) return 1;
    StringMap const engineProperties = ThirdPartyNOLTProperties(properties);
    std::vector<UserInterfaceMessagePrompt> promptList;
    unsigned long status = 0;
    int result = PayloadRunners::Instance()->InstallPayload(
        payloadPath, engineProperties, *operation, prompts, promptList, status);
    // The runner's status is handed out whether it succeeded or failed, so the caller can log and
    // judge it either way.
    exitCode = status;
    return result;
  }

  log(LogAppender::kLogError,
      "Unsupported payload type provided to InstallThirdPartyPayload: " + type);
  return 1;
}

// The checks run from cheap to costly: type, operation, stored properties, then the repair check,
// which needs those properties. `exitCode` changes only when the runner was really called.
int InstallPayloadOperationPlatformMethods::RepairThirdPartyPayload(
    FileSystemPath const& source, std::string const& payloadCode, std::string const& /*sessionKey*/,
    std::string const& type, std::string const& /*prefix*/, std::string const& /*delimiter*/,
    StringMap const& /*arguments*/, ThreadOperation* operation, UIThreadOperationManager& prompts,
    unsigned long& exitCode, StringMap& /*out*/) {
  if (type != PayloadProxyFileConstants::kThirdPartyTypeNOLT1) {
    if (operation != nullptr)
      operation->AppendToLog(LogAppender::kLogError,
                             "Attempt made to repair third party payload type that doesn't "
                             "support repair, failing.");
    return 1;
  }
  if (operation == nullptr) return 1;
  StringMap properties;
  if (!LoadThirdPartyProperties(payloadCode, "repair", *operation, properties)) return 1;

  // A repair that is not allowed counts as success: the runner is not called and `exitCode` keeps
  // the caller's value.
  if (!physical_repair::Allowed(properties, *operation)) return 0;

  std::vector<UserInterfaceMessagePrompt> promptList;
  unsigned long status = 0;
  int result = PayloadRunners::Instance()->RepairPayload(source, properties, *operation, prompts,
                                                         promptList, status);
  exitCode = status;
  return result;
}

// Works like the repair, with two differences: there is no check that can skip the work, and the
// runner gets the payload code instead of a source path. Properties that cannot be read end the
// removal with 1 before the runner is reached.
int InstallPayloadOperationPlatformMethods::UninstallThirdPartyPayload(
    std::string const& payloadCode, std::string const& /*sessionKey*/, std::string const& type,
    std::string const& /*prefix*/, std::string const& /*delimiter*/, StringMap const& /*arguments*/,
    ThreadOperation* operation, UIThreadOperationManager& prompts, unsigned long& exitCode,
    StringMap& /*out*/) {
  if (type != PayloadProxyFileConstants::kThirdPartyTypeNOLT1) {
    if (operation != nullptr)
      operation->AppendToLog(LogAppender::kLogError,
                             "Attempt made to uninstall third party payload type that doesn't "
                             "support uninstall, failing.");
    return 1;
  }
  if (operation == nullptr) return 1;
  StringMap properties;
  if (!LoadThirdPartyProperties(payloadCode, "uninstall", *operation, properties)) return 1;
  std::vector<UserInterfaceMessagePrompt> promptList;
  unsigned long status = 0;
  int result = PayloadRunners::Instance()->UninstallPayload(payloadCode, properties, *operation,
                                                            prompts, promptList, status);
  exitCode = status;
  return result;
}
