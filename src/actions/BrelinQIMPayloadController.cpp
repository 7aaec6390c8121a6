/*
 * Runs payload installs, repairs and uninstalls through QIMEngine and ties each run to its
 * ThreadOperation. A run passes itself to the engine as the controller; the progress methods turn
 * what they are told into a percentage on the operation, and HandleControlMessages turns queued
 * thread messages into questions for the user. A cancel is kept in fCancelRequested, which the run
 * methods read after the engine returns and pass to PayloadRunners::FinishRun with the engine's
 * result.
 */
#include "actions/BrelinQIMPayloadController.h"

#include <limits>

#include "actions/QIMEngine.h"
#include "engine/PayloadRunners.h"
#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperation.h"
#include "foundation/NOLTMessage.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"

namespace {

// Registers the prompt as the thread's pending question for as long as it is
// queued, so that the thread's abort can withdraw it, and never longer.
class PendingQuestion {
 public:
  PendingQuestion(ThreadPayloadOperation& thread, UserInterfaceMessagePrompt& prompt)
      : thread_(thread) {
    thread_.SetPendingUICall(&prompt);
  }
  ~PendingQuestion() { thread_.SetPendingUICall(nullptr); }
  // A copy's destructor would clear the registration while the prompt is still queued.
  PendingQuestion(PendingQuestion const&) = delete;
  PendingQuestion& operator=(PendingQuestion const&) = delete;

 private:
  ThreadPayloadOperation& thread_;
};

}  // namespace

BrelinQIMPayloadController::BrelinQIMPayloadController(
    ThreadOperation& operation, UIThreadOperationManager& prompts,
    std::vector<UserInterfaceMessagePrompt>& promptList)
    : fOperation(operation), fPrompts(prompts), fPromptList(promptList) {}

BrelinQIMPayloadController::~BrelinQIMPayloadController() = default;

// Works through the thread's message queue and returns false once any message has led to a stop.
// goOn is never set back to true, so a later No does not undo an earlier Yes. Without an owning
// thread there is no queue to read and the run goes on.
bool BrelinQIMPayloadController::HandleControlMessages() {
  bool goOn = true;
  ThreadPayloadOperation* thread = fOperation.GetOwningThread();
  if (thread == nullptr) return goOn;
  while (thread->AreMessagesPending()) {
    NOLTMessage message;
    if (!thread->PopThreadMessage(message)) {
      fOperation.AppendToLog(LogAppender::kLogError,
                             "Unable to pop message from thread message queue.");
      goOn = false;
      continue;
    }
    fOperation.AppendToLog(LogAppender::kLogDebug, "Message id: " + std::to_string(message.Code()));
    if (message.Code() != 0) {
      fOperation.AppendToLog(LogAppender::kLogDebug,
                             "GetUserResponseOption() result was kResponseUnknown");
      goOn = false;
      continue;
    }

    UserInterfaceMessagePrompt prompt(0, NOLTUIRequest::kResponseYes | NOLTUIRequest::kResponseNo,
                                      static_cast<NOLTUIRequest::UserResponseIndicator>(0));
    // Stays false when the thread has no call manager, so that case takes the same path as a
    // question nobody handled.
    bool answered = false;
    if (UIThreadOperationManager* queue = thread->GetUICallManager()) {
      // Declared after prompt and in an inner block, so the registration ends before the answer is
      // read and before prompt is destroyed.
      PendingQuestion pending(*thread, prompt);
      answered = queue->CallFromUIThreadContext(&prompt);
    }
    if (!answered) {
      fOperation.AppendToLog(LogAppender::kLogWarning,
                             "User response request not handled, assuming cancel is desired.");
      goOn = false;
      continue;
    }

    switch (prompt.GetUserResponseOption()) {
      case NOLTUIRequest::kResponseYes:
        fOperation.AppendToLog(LogAppender::kLogDebug,
                               "GetUserResponseOption() result was kResponseYes");
        fCancelRequested = true;
        goOn = false;
        break;
      case NOLTUIRequest::kResponseNo:
        fOperation.AppendToLog(LogAppender::kLogDebug,
                               "GetUserResponseOption() result was kResponseNo");
        break;
      // No clear answer counts like a Yes: the run stops and the cancel is recorded.
      case NOLTUIRequest::kResponseUnknown:
        fOperation.AppendToLog(LogAppender::kLogError,
                               "GetUserResponseOption() result was kResponseUnknown, cancelling.");
        fCancelRequested = true;
        goOn = false;
        break;
      default:
        fOperation.AppendToLog(
            LogAppender::kLogError,
            "GetUserResponseOption() returned an unexpected result, cancelling.");
        fCancelRequested = true;
        goOn = false;
        break;
    }
  }
  return goOn;
}

void BrelinQIMPayloadController::InstallStarted() { fOperation.SetPercentComplete(0); }

void BrelinQIMPayloadController::InstallFractionComplete(double fraction) {
  double percent = 100.0 * fraction;
  constexpr double kMaximum = std::numeric_limits<uint32_t>::max();
  // NaN fails both tests and lands on 0.
  if (!(percent >= 0)) percent = 0;
  // Converting a double that the integer type cannot hold is undefined, so infinity and huge
  // values are capped before the cast.
  if (percent > kMaximum) percent = kMaximum;
  unsigned long value = static_cast<unsigned long>(percent);
  fOperation.SetPercentComplete(value > 99 ? 99 : value);
}

// The argument is not used: the percentage reaches 100 either way, and the run methods take
// success or failure from the engine's return value.
void BrelinQIMPayloadController::InstallComplete(bool) { fOperation.SetPercentComplete(100); }

QIMPayloadImageController::QIMPayloadImageController(
    FileSystemPath const& payloadPath, std::map<std::string, std::string> const& properties,
    ThreadOperation& operation, UIThreadOperationManager& prompts,
    std::vector<UserInterfaceMessagePrompt>& promptList)
    : BrelinQIMPayloadController(operation, prompts, promptList),
      fPayloadPath(payloadPath),
      fProperties(properties) {}

QIMPayloadImageController::~QIMPayloadImageController() = default;

int QIMPayloadInstaller::InstallPayload(unsigned long& status) {
  // Set before the engine runs, so the caller has a defined value even if the engine leaves by an
  // exception. fCancelRequested is read only after the engine returns, so it includes a cancel
  // recorded during the run.
  status = 2;
  bool succeeded = QIMEngine::InstallPayload(*this, fOperation, fPayloadPath, fProperties);
  return PayloadRunners::FinishRun(fOperation, succeeded, fCancelRequested, "InstallPayload",
                                   status);
}

int QIMPayloadRepairer::RepairPayload(unsigned long& status) {
  status = 2;
  bool succeeded = QIMEngine::RepairPayload(*this, fOperation, fPayloadPath, fProperties);
  return PayloadRunners::FinishRun(fOperation, succeeded, fCancelRequested, "RepairPayload",
                                   status);
}

// Builds on the base controller directly, since an uninstall names its payload by code and needs
// no image path.
QIMPayloadUninstaller::QIMPayloadUninstaller(std::string const& payloadCode,
                                             ThreadOperation& operation,
                                             UIThreadOperationManager& prompts,
                                             std::vector<UserInterfaceMessagePrompt>& promptList,
                                             std::map<std::string, std::string> const& properties)
    : BrelinQIMPayloadController(operation, prompts, promptList),
      fPayloadCode(payloadCode),
      fProperties(properties) {}

QIMPayloadUninstaller::~QIMPayloadUninstaller() = default;

// Follows the same order as InstallPayload: status first, then the engine, then FinishRun with the
// cancel flag as the run left it.
int QIMPayloadUninstaller::UninstallPayload(unsigned long& status) {
  status = 2;
  bool succeeded = QIMEngine::UninstallPayload(*this, fOperation, fPayloadCode, fProperties);
  return PayloadRunners::FinishRun(fOperation, succeeded, fCancelRequested, "UninstallPayload",
                                   status);
}
