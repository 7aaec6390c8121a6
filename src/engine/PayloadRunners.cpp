/*
 * Keeps the process's one set of runners in a mutex-guarded slot and ends runs in a uniform way.
 * SetInstance fills the slot and Instance copies the shared pointer out of it. While the slot is
 * empty, Instance gives a built-in set whose runs log an error and end through FinishRun.
 */
#include "engine/PayloadRunners.h"

#include <mutex>

#include "engine/ThreadOperation.h"
#include "foundation/ContainerMessage.h"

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
    // Both flags false select FinishRun's last branch: status 2, return value 1, and for example
    // "InstallPayload failed." in the log after the error line.
    return FinishRun(operation, false, false, verb, status);
  }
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
  // Success is tested first, so a run that finished although a cancel was requested still ends
  // with status 0.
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
  // Cancelled and failed both return 1; only the status, 1 or 2, tells them apart.
  return succeeded ? 0 : 1;
}

void PayloadRunners::SetInstance(std::shared_ptr<PayloadRunners> runners) {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  // The slot's previous runners are released while the lock is held, so their destructor must not
  // call SetInstance or Instance: the mutex is not recursive.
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
