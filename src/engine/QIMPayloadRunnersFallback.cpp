// Stand-by definitions of the install-action engine's payload runners, for as
// long as this build has no install-action engine runners of its own.
//
// Every program that links the engine library needs the runners' symbols: the
// operations call them, and a debug build may pull an operation's object into
// any program for a shared template instance it happens to offer. Until the
// runners exist, these definitions keep such programs linkable and make every
// physical install, repair and removal fail honestly (status 2). They are weak:
// any other definition of the runners (the engine tests' scripted ones) takes
// precedence. Once the runners' own source exists they compile to nothing, so
// they can never stand in for the real ones; the engine library must then
// link the library that holds them.

#if !__has_include("actions/BrelinQIMPayloadController.cpp")

#include "actions/BrelinQIMPayloadController.h"
#include "engine/ThreadOperation.h"
#include "foundation/ContainerMessage.h"

namespace {

const char kUnavailable[] = "The install-action engine is not part of this build.";

int Unavailable(ThreadOperation& operation, const char* failedLine, unsigned long& status) {
  status = 2;
  operation.AppendToLog(LogAppender::kLogError, kUnavailable);
  operation.AppendToLog(LogAppender::kLogDebug, failedLine);
  operation.SetStatusMessage(ContainerMessage(2));
  return 1;
}

}  // namespace

#define VELTO_STANDBY __attribute__((weak))

VELTO_STANDBY BrelinQIMPayloadController::BrelinQIMPayloadController(
    ThreadOperation& operation, UIThreadOperationManager& prompts,
    std::vector<UserInterfaceMessagePrompt>& promptList)
    : fOperation(operation), fPrompts(prompts), fPromptList(promptList) {}
VELTO_STANDBY BrelinQIMPayloadController::~BrelinQIMPayloadController() {}
VELTO_STANDBY bool BrelinQIMPayloadController::HandleControlMessages() { return true; }
VELTO_STANDBY void BrelinQIMPayloadController::InstallStarted() {}
VELTO_STANDBY void BrelinQIMPayloadController::InstallFractionComplete(double) {}
VELTO_STANDBY void BrelinQIMPayloadController::InstallComplete(bool) {}

VELTO_STANDBY QIMPayloadInstaller::QIMPayloadInstaller(
    FileSystemPath const& payloadPath, std::map<std::string, std::string> const& properties,
    ThreadOperation& operation, UIThreadOperationManager& prompts,
    std::vector<UserInterfaceMessagePrompt>& promptList)
    : BrelinQIMPayloadController(operation, prompts, promptList),
      fPayloadPath(payloadPath),
      fProperties(properties) {}
VELTO_STANDBY QIMPayloadInstaller::~QIMPayloadInstaller() {}
VELTO_STANDBY int QIMPayloadInstaller::InstallPayload(unsigned long& status) {
  return Unavailable(fOperation, "InstallPayload failed.", status);
}

VELTO_STANDBY QIMPayloadRepairer::QIMPayloadRepairer(
    FileSystemPath const& payloadPath, std::map<std::string, std::string> const& properties,
    ThreadOperation& operation, UIThreadOperationManager& prompts,
    std::vector<UserInterfaceMessagePrompt>& promptList)
    : BrelinQIMPayloadController(operation, prompts, promptList),
      fPayloadPath(payloadPath),
      fProperties(properties) {}
VELTO_STANDBY QIMPayloadRepairer::~QIMPayloadRepairer() {}
VELTO_STANDBY int QIMPayloadRepairer::RepairPayload(unsigned long& status) {
  return Unavailable(fOperation, "RepairPayload failed.", status);
}

VELTO_STANDBY QIMPayloadUninstaller::QIMPayloadUninstaller(
    std::string const& payloadCode, ThreadOperation& operation, UIThreadOperationManager& prompts,
    std::vector<UserInterfaceMessagePrompt>& promptList,
    std::map<std::string, std::string> const& properties)
    : BrelinQIMPayloadController(operation, prompts, promptList),
      fPayloadCode(payloadCode),
      fProperties(properties) {}
VELTO_STANDBY QIMPayloadUninstaller::~QIMPayloadUninstaller() {}
VELTO_STANDBY int QIMPayloadUninstaller::UninstallPayload(unsigned long& status) {
  return Unavailable(fOperation, "UninstallPayload failed.", status);
}

#undef VELTO_STANDBY

#endif
