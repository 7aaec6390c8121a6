// The engine tests' payload runners (see FakeRunners.h). The controller half
// follows what the real controller does towards the operation and the install
// thread; only the engine's own work comes from the script.

#include "engine/FakeRunners.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/PayloadRunners.h"
#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperation.h"
#include "foundation/NOLTMessage.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"

namespace fakerunners {
namespace {

std::mutex gMutex;
// One queue per kind, taken from the front, so outcomes scripted for installs are not used up by a
// removal that happens to run first.
std::map<Kind, std::deque<Outcome>> gScript;
std::vector<Call> gCalls;

// Records the call before looking for an outcome, so an unscripted run is counted too. The outcome
// is handed back by value and the lock ends with this function, so the outcome's work may itself
// call Script or Calls without deadlocking.
Outcome Next(Call call) {
  std::lock_guard<std::mutex> lock(gMutex);
  Kind kind = call.kind;
  gCalls.push_back(std::move(call));
  // Indexing creates an empty queue for a kind that was never scripted, which then falls through
  // to the default, succeeding outcome.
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

// Returns a copy made under the lock, so a test can walk the list without holding the mutex.
std::vector<Call> Calls() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCalls;
}

}  // namespace fakerunners

namespace {

// The controller half of a runner, as the real one behaves towards its
// operation and install thread.
class FakeController {
 public:
  explicit FakeController(ThreadOperation& operation) : fOperation(operation) {}

  // Drains all pending messages and says whether the run may go on. Once goOn is false it stays
  // false, even if a later question is answered No.
  bool HandleControlMessages() {
    bool goOn = true;
    ThreadPayloadOperation* thread = fOperation.GetOwningThread();
    if (thread == nullptr) return goOn;
    while (thread->AreMessagesPending()) {
      NOLTMessage message;
      if (!thread->PopThreadMessage(message)) {
        goOn = false;
        continue;
      }
      // Only code 0 asks the cancellation question. Another code stops the run without marking it
      // cancelled, so FinishRun sees a plain failure.
      if (message.Code() != 0) {
        goOn = false;
        continue;
      }
      UserInterfaceMessagePrompt prompt(0, NOLTUIRequest::kResponseYes | NOLTUIRequest::kResponseNo,
                                        static_cast<NOLTUIRequest::UserResponseIndicator>(0));
      UIThreadOperationManager* queue = thread->GetUICallManager();
      bool answered = false;
      if (queue != nullptr) {
        // The prompt lives on this stack frame, so the thread's pointer to it is cleared again
        // before the frame goes away.
        thread->SetPendingUICall(&prompt);
        answered = queue->CallFromUIThreadContext(&prompt);
        thread->SetPendingUICall(nullptr);
      }
      if (!answered) {
        goOn = false;
        continue;
      }
      // Anything but an explicit No counts as a cancellation, including an answer that was never
      // set to Yes.
      if (prompt.GetUserResponseOption() != NOLTUIRequest::kResponseNo) {
        fCancelRequested = true;
        goOn = false;
      }
    }
    return goOn;
  }

  void InstallStarted() { fOperation.SetPercentComplete(0); }

  // Negative values are cut to 0 before the cast, since converting them to unsigned would be
  // undefined. 0.5 gives 50, while 1.0 gives 100 and is held at 99, leaving 100 to
  // InstallComplete.
  void InstallFractionComplete(double fraction) {
    double percent = 100.0 * fraction;
    if (percent < 0) percent = 0;
    unsigned long value = static_cast<unsigned long>(percent);
    fOperation.SetPercentComplete(value > 99 ? 99 : value);
  }

  void InstallComplete() { fOperation.SetPercentComplete(100); }

  bool CancelRequested() const { return fCancelRequested; }

 private:
  ThreadOperation& fOperation;
  bool fCancelRequested = false;
};

// One run of a runner: the engine's part comes from `outcome`.
int RunScripted(ThreadOperation& operation, fakerunners::Outcome const& outcome,
                std::string const& verb, unsigned long& status) {
  FakeController controller(operation);
  status = 2;
  controller.InstallStarted();
  if (outcome.waitForControlMessage) {
    ThreadPayloadOperation* thread = operation.GetOwningThread();
    // Running out of time is no failure: the run simply goes on without a message. An operation
    // with no owning thread does not wait at all.
    for (int i = 0; i < 10000 && thread != nullptr && !thread->AreMessagesPending(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Messages are looked at once, before the work, so one that arrives while the work runs has no
  // effect on this run.
  bool ok = controller.HandleControlMessages();
  if (ok && outcome.work) outcome.work();
  controller.InstallFractionComplete(0.5);
  // Applied after the work, so an outcome scripted to fail still runs its work first.
  ok = ok && outcome.succeed;
  // Reported for failed and cancelled runs as well, which is why the tests expect 100 percent
  // whatever the result.
  controller.InstallComplete();
  return PayloadRunners::FinishRun(operation, ok, controller.CancelRequested(), verb, status);
}

// Holds no state: each method records its call and passes the outcome to RunScripted. The queue
// parameter goes unused because the controller takes the queue from the operation's owning thread.
class ScriptedRunners : public PayloadRunners {
 public:
  int InstallPayload(FileSystemPath const& payloadImage, StringMap const& properties,
                     ThreadOperation& operation, UIThreadOperationManager&,
                     std::vector<UserInterfaceMessagePrompt>&, unsigned long& status) override {
    fakerunners::Outcome outcome = fakerunners::Next(
        {fakerunners::Kind::kInstall, payloadImage.AsUTF8String(), "", properties});
    return RunScripted(operation, outcome, "InstallPayload", status);
  }
  int RepairPayload(FileSystemPath const& payloadImage, StringMap const& properties,
                    ThreadOperation& operation, UIThreadOperationManager&,
                    std::vector<UserInterfaceMessagePrompt>&, unsigned long& status) override {
    fakerunners::Outcome outcome = fakerunners::Next(
        {fakerunners::Kind::kRepair, payloadImage.AsUTF8String(), "", properties});
    return RunScripted(operation, outcome, "RepairPayload", status);
  }
  int UninstallPayload(std::string const& identifier, StringMap const& properties,
                       ThreadOperation& operation, UIThreadOperationManager&,
                       std::vector<UserInterfaceMessagePrompt>&, unsigned long& status) override {
    fakerunners::Outcome outcome =
        fakerunners::Next({fakerunners::Kind::kUninstall, "", identifier, properties});
    return RunScripted(operation, outcome, "UninstallPayload", status);
  }
};

// The engine tests' runners are handed to the engine when the program starts,
// as the installer's main hands in the real ones.
bool const kRunnersHandedIn = [] {
  fakerunners::HandIn();
  return true;
}();

}  // namespace

// Script and calls live outside the instance, so handing in a new one leaves both as they were.
void fakerunners::HandIn() { PayloadRunners::SetInstance(std::make_shared<ScriptedRunners>()); }
