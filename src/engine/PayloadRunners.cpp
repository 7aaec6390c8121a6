#include "engine/PayloadRunners.h"

#include <mutex>

#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperation.h"
#include "foundation/ContainerMessage.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"

namespace {

// Stands in while no runners were handed in, so that an operation fails with a
// reason instead of crashing.
class MissingRunners : public PayloadRunners {
 public:
  int InstallPayload(FileSystemPath const&, StringMap const&, ThreadOperation& operation,
                     UIThreadOperationManager&, std::vector<UserInterfaceMessagePrompt>&,
                     unsigned long& status) override {
    return Fail(operation, "InstallPayload", status);
  }
  int RepairPayload(FileSystemPath const&, StringMap const&, ThreadOperation& operation,
                    UIThreadOperationManager&, std::vector<UserInterfaceMessagePrompt>&,
                    unsigned long& status) override {
    return Fail(operation, "RepairPayload", status);
  }
  int UninstallPayload(std::string const&, StringMap const&, ThreadOperation& operation,
                       UIThreadOperationManager&, std::vector<UserInterfaceMessagePrompt>&,
                       unsigned long& status) override {
    return Fail(operation, "UninstallPayload", status);
  }

 private:
  static int Fail(ThreadOperation& operation, char const* verb, unsigned long& status) {
    operation.AppendToLog(LogAppender::kLogError,
                          "No install-action engine was given to this program.");
    return FinishRun(operation, false, false, verb, status);
  }
};

// Registers the prompt as the thread's pending question for as long as it is
// queued, and never longer.
class PendingQuestion {
 public:
  PendingQuestion(ThreadPayloadOperation& thread, UserInterfaceMessagePrompt& prompt)
      : thread_(thread) {
    thread_.SetPendingUICall(&prompt);
  }
  ~PendingQuestion() { thread_.SetPendingUICall(nullptr); }
  PendingQuestion(PendingQuestion const&) = delete;
  PendingQuestion& operator=(PendingQuestion const&) = delete;

 private:
  ThreadPayloadOperation& thread_;
};

// Function-local statics: the runners may be handed in while other static
// objects are being built.
std::mutex& InstanceMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<PayloadRunners>& InstanceSlot() {
  static std::shared_ptr<PayloadRunners> runners;
  return runners;
}

}  // namespace

int PayloadRunners::FinishRun(ThreadOperation& operation, bool succeeded, bool cancelRequested,
                              std::string const& verb, unsigned long& status) {
  if (succeeded) {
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
  return succeeded ? 0 : 1;
}

bool PayloadRunners::AskWhetherToCancel(ThreadPayloadOperation& thread,
                                        NOLTUIRequest::UserResponseOption& answer) {
  UserInterfaceMessagePrompt prompt(0, NOLTUIRequest::kResponseYes | NOLTUIRequest::kResponseNo,
                                    static_cast<NOLTUIRequest::UserResponseIndicator>(0));
  UIThreadOperationManager* queue = thread.GetUICallManager();
  if (queue == nullptr) return false;
  bool answered;
  {
    PendingQuestion pending(thread, prompt);
    answered = queue->CallFromUIThreadContext(&prompt);
  }
  if (!answered) return false;
  answer = prompt.GetUserResponseOption();
  return true;
}

void PayloadRunners::SetInstance(std::shared_ptr<PayloadRunners> runners) {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  InstanceSlot() = std::move(runners);
}

std::shared_ptr<PayloadRunners> PayloadRunners::Instance() {
  {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (InstanceSlot()) return InstanceSlot();
  }
  static std::shared_ptr<PayloadRunners> const missing = std::make_shared<MissingRunners>();
  return missing;
}
