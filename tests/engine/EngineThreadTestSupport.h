#pragma once
// Driving the engine's install thread in-process: Main in terminal mode with
// the test's work done from the start-up hook (where the prompt queue exists as
// it does for the front end), and an operation that holds the install thread
// until the test lets it go on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/InstallerEngine.h"
#include "engine/InstallerEngineTestHooks.h"
#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperationState.h"
#include "foundation/ContainerMessage.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"

namespace enginetest {

// A thread operation with no message of its own to leave and no package
// records to write; the tests' operations derive from it.
class TestThreadOperation : public ThreadOperation {
 public:
  bool GetMessageIfNotCalled(std::shared_ptr<UserInterfaceMessagePrompt>&) override {
    return false;
  }
  bool DoVUSKPackageManagementOperations(
      VUSKSessionPtr&, VUSKQueryUtilities::PackageManagementOperationResult&) override {
    return true;
  }
};

// Holds an operation until the test lets it go on, and says when it is done.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool done = false;
  size_t promptsSeen = 0;

  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
  bool WaitDone() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
  }
};

// Waits at its gate, then reports 40 percent with status `code` and touches the
// prompt queue the engine handed over (which must still be there).
class GatedOperation : public TestThreadOperation {
 public:
  GatedOperation(std::shared_ptr<Gate> gate, int code) : gate_(std::move(gate)), code_(code) {}

  int operator()(UIThreadOperationManager& queue,
                 std::vector<UserInterfaceMessagePrompt>& prompts) override {
    {
      std::unique_lock<std::mutex> lock(gate_->mutex);
      gate_->changed.wait(lock, [&] { return gate_->open; });
    }
    SetPercentCompleteAndStatusMessage(40, ContainerMessage(code_));
    bool pending = true;
    std::string id, json;
    queue.PeekThreadMessage(pending, id, json);
    std::lock_guard<std::mutex> lock(gate_->mutex);
    gate_->promptsSeen = prompts.size();
    gate_->done = true;
    gate_->changed.notify_all();
    return 0;
  }
  std::string GetOperationType() const override { return "Gated"; }

 private:
  std::shared_ptr<Gate> gate_;
  int code_;
};

// Runs Main in terminal mode with `work` done before the front end.
inline int RunWithEngine(InstallerEngine& engine, std::function<void(InstallerEngine&)> work,
                         std::vector<std::string> extra = {}) {
  InstallerEngineTestHooks::SetBeforeFrontEndHook(std::move(work));
  std::vector<std::string> arguments = {"Setup", "--mode=terminal"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  int code = engine.Main(arguments);
  InstallerEngineTestHooks::SetBeforeFrontEndHook(nullptr);
  return code;
}

// Main thread: waits (up to 20 s) for the install thread to end; its last state.
inline bool WaitUntilStopped(InstallerEngine& engine, ThreadPayloadOperationState& state) {
  for (int i = 0; i < 2000; ++i) {
    bool running = true;
    if (engine.GetInstallThreadStatus(running, state) && !running) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace enginetest
