// Test-only definitions of the install-action engine's payload runners (see
// FakeRunners.h). The controller half follows what the real controller does
// towards the operation and the install thread; only the engine's own work
// comes from the script.

#include "engine/FakeRunners.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "actions/BrelinQIMPayloadController.h"
#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperation.h"
#include "foundation/ContainerMessage.h"
#include "foundation/NOLTMessage.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"

namespace fakerunners {
namespace {

std::mutex gMutex;
std::map<Kind, std::deque<Outcome>> gScript;
std::vector<Call> gCalls;

Outcome Next(Call call) {
  std::lock_guard<std::mutex> lock(gMutex);
  Kind kind = call.kind;
  gCalls.push_back(std::move(call));
  std::deque<Outcome>& queue = gScript[kind];
  if (queue.empty()) return Outcome{};
  Outcome next = std::move(queue.front());
  queue.pop_front();
  return next;
}

}  // namespace

void Reset() {
  std::lock_guard<std::mutex> lock(gMutex);
  gScript.clear();
  gCalls.clear();
}

void Script(Kind kind, Outcome outcome) {
  std::lock_guard<std::mutex> lock(gMutex);
  gScript[kind].push_back(std::move(outcome));
}

std::vector<Call> Calls() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCalls;
}

}  // namespace fakerunners

namespace {

// One run of a runner: the engine's part comes from `outcome`.
int RunScripted(BrelinQIMPayloadController& controller, ThreadOperation& operation,
                fakerunners::Outcome const& outcome, bool const& cancelRequested,
                std::string const& verb, unsigned long& status) {
  status = 2;
  controller.InstallStarted();
  if (outcome.waitForControlMessage) {
    ThreadPayloadOperation* thread = operation.GetOwningThread();
    for (int i = 0; i < 10000 && thread != nullptr && !thread->AreMessagesPending(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool ok = controller.HandleControlMessages();
  if (ok && outcome.work) outcome.work();
  controller.InstallFractionComplete(0.5);
  ok = ok && outcome.succeed;
  controller.InstallComplete(ok);
  if (ok) {
    operation.AppendToLog(LogAppender::kLogDebug, verb + " succeeded.");
    status = 0;
  } else if (cancelRequested) {
    operation.AppendToLog(LogAppender::kLogDebug, verb + " was cancelled.");
    status = 1;
  } else {
    operation.AppendToLog(LogAppender::kLogDebug, verb + " failed.");
    status = 2;
  }
  operation.SetStatusMessage(ContainerMessage(static_cast<int>(status)));
  return ok ? 0 : 1;
}

}  // namespace

BrelinQIMPayloadController::BrelinQIMPayloadController(
    ThreadOperation& operation, UIThreadOperationManager& prompts,
    std::vector<UserInterfaceMessagePrompt>& promptList)
    : fOperation(operation), fPrompts(prompts), fPromptList(promptList) {}

BrelinQIMPayloadController::~BrelinQIMPayloadController() = default;

bool BrelinQIMPayloadController::HandleControlMessages() {
  bool goOn = true;
  ThreadPayloadOperation* thread = fOperation.GetOwningThread();
  if (thread == nullptr) return goOn;
  while (thread->AreMessagesPending()) {
    NOLTMessage message;
    if (!thread->PopThreadMessage(message)) {
      goOn = false;
      continue;
    }
    if (message.Code() != 0) {
      goOn = false;
      continue;
    }
    UserInterfaceMessagePrompt prompt(0, NOLTUIRequest::kResponseYes | NOLTUIRequest::kResponseNo,
                                      static_cast<NOLTUIRequest::UserResponseIndicator>(0));
    UIThreadOperationManager* queue = thread->GetUICallManager();
    bool answered = false;
    if (queue != nullptr) {
      thread->SetPendingUICall(&prompt);
      answered = queue->CallFromUIThreadContext(&prompt);
      thread->SetPendingUICall(nullptr);
    }
    if (!answered) {
      goOn = false;
      continue;
    }
    if (prompt.GetUserResponseOption() != NOLTUIRequest::kResponseNo) {
      fCancelRequested = true;
      goOn = false;
    }
  }
  return goOn;
}

void BrelinQIMPayloadController::InstallStarted() { fOperation.SetPercentComplete(0); }

void BrelinQIMPayloadController::InstallFractionComplete(double fraction) {
  double percent = 100.0 * fraction;
  if (percent < 0) percent = 0;
  unsigned long value = static_cast<unsigned long>(percent);
  fOperation.SetPercentComplete(value > 99 ? 99 : value);
}

void BrelinQIMPayloadController::InstallComplete(bool /*succeeded*/) {
  fOperation.SetPercentComplete(100);
}

QIMPayloadInstaller::QIMPayloadInstaller(FileSystemPath const& payloadPath,
                                         std::map<std::string, std::string> const& properties,
                                         ThreadOperation& operation,
                                         UIThreadOperationManager& prompts,
                                         std::vector<UserInterfaceMessagePrompt>& promptList)
    : BrelinQIMPayloadController(operation, prompts, promptList),
      fPayloadPath(payloadPath),
      fProperties(properties) {}

QIMPayloadInstaller::~QIMPayloadInstaller() = default;

int QIMPayloadInstaller::InstallPayload(unsigned long& status) {
  fakerunners::Outcome outcome = fakerunners::Next(
      {fakerunners::Kind::kInstall, fPayloadPath.AsUTF8String(), "", fProperties});
  return RunScripted(*this, fOperation, outcome, fCancelRequested, "InstallPayload", status);
}

QIMPayloadRepairer::QIMPayloadRepairer(FileSystemPath const& payloadPath,
                                       std::map<std::string, std::string> const& properties,
                                       ThreadOperation& operation,
                                       UIThreadOperationManager& prompts,
                                       std::vector<UserInterfaceMessagePrompt>& promptList)
    : BrelinQIMPayloadController(operation, prompts, promptList),
      fPayloadPath(payloadPath),
      fProperties(properties) {}

QIMPayloadRepairer::~QIMPayloadRepairer() = default;

int QIMPayloadRepairer::RepairPayload(unsigned long& status) {
  fakerunners::Outcome outcome =
      fakerunners::Next({fakerunners::Kind::kRepair, fPayloadPath.AsUTF8String(), "", fProperties});
  return RunScripted(*this, fOperation, outcome, fCancelRequested, "RepairPayload", status);
}

QIMPayloadUninstaller::QIMPayloadUninstaller(std::string const& payloadCode,
                                             ThreadOperation& operation,
                                             UIThreadOperationManager& prompts,
                                             std::vector<UserInterfaceMessagePrompt>& promptList,
                                             std::map<std::string, std::string> const& properties)
    : BrelinQIMPayloadController(operation, prompts, promptList),
      fPayloadCode(payloadCode),
      fProperties(properties) {}

QIMPayloadUninstaller::~QIMPayloadUninstaller() = default;

int QIMPayloadUninstaller::UninstallPayload(unsigned long& status) {
  fakerunners::Outcome outcome =
      fakerunners::Next({fakerunners::Kind::kUninstall, "", fPayloadCode, fProperties});
  return RunScripted(*this, fOperation, outcome, fCancelRequested, "UninstallPayload", status);
}
