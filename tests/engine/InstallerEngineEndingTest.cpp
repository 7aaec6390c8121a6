// Every way the run ends while an operation still runs: the front end
// returning or throwing, an explicit finish, a termination signal noticed by
// a workflow's wait. The operation here behaves as the install-action
// engine's do: it needs the main thread once, looks at its messages between
// steps and asks its cancel question through the prompt queue.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "InstallerComposition.h"
#include "engine/EngineThreadTestSupport.h"
#include "engine/InstallerEngine.h"
#include "engine/PayloadRunners.h"
#include "engine/ThreadPayloadOperation.h"
#include "foundation/NOLTMessage.h"
#include "platform/MainThreadQueue.h"
#include "platform/TerminationSignals.h"
#include "support/TestSystemRoot.h"

namespace {

using enginetest::RunWithEngine;
using enginetest::TestThreadOperation;

// What the operation saw; shared with the test, which outlives no thread.
struct Seen {
  std::atomic<bool> started{false};
  std::atomic<bool> mainThreadServed{false};
  std::atomic<int> answer{-1};  // -2: the question was withdrawn
  std::atomic<bool> finished{false};
  std::atomic<int> result{-1};
};

class CancellableOperation : public TestThreadOperation {
 public:
  explicit CancellableOperation(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}

  int operator()(UIThreadOperationManager&, std::vector<UserInterfaceMessagePrompt>&) override {
    seen_->started = true;
    // As a Finder refresh does: the main thread must serve this before the
    // operation can go on.
    platform::MainThreadQueue::Perform([this] { seen_->mainThreadServed = true; }, true);
    int result = 0;
    for (int step = 0; step < 3000; ++step) {  // 30 s: far beyond any test's wait
      NOLTMessage message;
      ThreadPayloadOperation* thread = GetOwningThread();
      if (thread && thread->PopThreadMessage(message) && message.Code() == 0) {
        NOLTUIRequest::UserResponseOption answer = NOLTUIRequest::kResponseUnknown;
        seen_->answer = PayloadRunners::AskWhetherToCancel(*thread, answer) ? int(answer) : -2;
        if (answer != NOLTUIRequest::kResponseNo) {
          result = 1;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    SetStatusMessage(ContainerMessage(result == 0 ? 0 : 1));
    seen_->result = result;
    seen_->finished = true;
    return result;
  }
  std::string GetOperationType() const override { return "Cancellable"; }

 private:
  std::shared_ptr<Seen> seen_;
};

std::string EmptyMediumFolder(testsupport::TempDir const& dir) {
  std::filesystem::create_directory(dir.Path() + "/payloads");
  return dir.Path();
}

bool StartCancellable(InstallerEngine& engine, std::shared_ptr<Seen> const& seen) {
  std::shared_ptr<ThreadOperation> operation = std::make_shared<CancellableOperation>(seen);
  if (!engine.InstallPayload(operation)) return false;
  for (int i = 0; i < 500 && !seen->started; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return seen->started;
}

// The front end ends, one way or another, with the operation still running:
// Main cancels it as a Yes would, waits for it (serving the main thread it
// needs) and says in its exit code that it did not complete.
TEST(InstallerEngineEndingTest, AFrontEndThatEndsMidOperationCancelsItAndWaits) {
  struct Case {
    char const* name;
    bool throws;
  } const cases[] = {{"the front end returns", false}, {"the front end throws", true}};
  for (auto const& c : cases) {
    testsupport::TempDir medium;
    InstallerEngine engine(FileSystemPath(EmptyMediumFolder(medium)));
    InstallerComposition::Compose(engine);
    auto seen = std::make_shared<Seen>();
    int code = RunWithEngine(engine, [&](InstallerEngine& e) {
      ASSERT_TRUE(StartCancellable(e, seen)) << c.name;
      if (c.throws) throw std::runtime_error("the workflow gave up");
    });
    EXPECT_TRUE(seen->finished) << c.name << ": Main returned before the operation ended";
    EXPECT_TRUE(seen->mainThreadServed) << c.name;
    EXPECT_EQ(seen->answer, int(NOLTUIRequest::kResponseYes)) << c.name;
    EXPECT_EQ(seen->result, 1) << c.name;
    EXPECT_EQ(code, InstallerEngine::kExitOperationNotCompleted) << c.name;
  }
}

// Once the run has begun to end nothing new starts, and a second finish has
// nothing left to do.
TEST(InstallerEngineEndingTest, NothingStartsOnceTheRunEnds) {
  testsupport::TempDir medium;
  InstallerEngine engine(FileSystemPath(EmptyMediumFolder(medium)));
  InstallerComposition::Compose(engine);
  auto seen = std::make_shared<Seen>();
  int code = RunWithEngine(engine, [&](InstallerEngine& e) {
    EXPECT_FALSE(e.IsEnding());
    ASSERT_TRUE(StartCancellable(e, seen));
    EXPECT_TRUE(e.FinishRunningOperation()) << "it was cut short";
    EXPECT_TRUE(seen->finished);
    EXPECT_TRUE(e.IsEnding());
    EXPECT_FALSE(e.FinishRunningOperation()) << "nothing runs any more";
    auto late = std::make_shared<Seen>();
    std::shared_ptr<ThreadOperation> operation = std::make_shared<CancellableOperation>(late);
    EXPECT_FALSE(e.InstallPayload(operation));
    EXPECT_TRUE(operation) << "the refused operation stays with the caller";
    InstallerEngine::StringMap properties = {{"sessionID", "abc"}};
    EXPECT_FALSE(e.InstallBootstrapper(PayloadOperationConstants::kActionRemove, properties));
  });
  EXPECT_EQ(code, InstallerEngine::kExitOperationNotCompleted);
}

// A termination signal is only recorded by its handler; the workflow's next
// wait (status and question polls, as the silent front end's) sends the
// cancel, the engine answers the question Yes itself, and the run exits with
// 128 plus the signal's number.
TEST(InstallerEngineEndingTest, ASignalIsActedOnByTheWorkflowsWait) {
  struct Case {
    char const* name;
    int signal;
    bool real;  // delivered through the handler rather than simulated
  } const cases[] = {
      {"SIGTERM delivered", SIGTERM, true},
      {"SIGINT delivered", SIGINT, true},
      {"SIGHUP simulated", SIGHUP, false},
  };
  for (auto const& c : cases) {
    testsupport::TempDir medium;
    InstallerEngine engine(FileSystemPath(EmptyMediumFolder(medium)));
    InstallerComposition::Compose(engine);
    ASSERT_TRUE(platform::TerminationSignals::Install());
    auto seen = std::make_shared<Seen>();
    bool questionSeen = false;
    int code = RunWithEngine(engine, [&](InstallerEngine& e) {
      ASSERT_TRUE(StartCancellable(e, seen)) << c.name;
      if (c.real)
        std::raise(c.signal);
      else
        platform::TerminationSignals::SimulateForTesting(c.signal);
      EXPECT_EQ(platform::TerminationSignals::Received(), c.signal) << c.name;
      EXPECT_FALSE(seen->finished) << c.name << ": nothing was done inside the handler";
      for (int i = 0; i < 2000; ++i) {
        bool running = true;
        ThreadPayloadOperationState state;
        if (e.GetInstallThreadStatus(running, state) && !running) break;
        bool pending = false;
        std::string id, json;
        e.PeekInstallThreadMessage(pending, id, json);
        questionSeen = questionSeen || pending;
        platform::MainThreadQueue::ServeFor(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(seen->finished) << c.name;
      std::shared_ptr<ThreadOperation> operation = std::make_shared<CancellableOperation>(seen);
      EXPECT_FALSE(e.InstallPayload(operation)) << c.name;
    });
    platform::TerminationSignals::Restore();
    EXPECT_EQ(seen->answer, int(NOLTUIRequest::kResponseYes)) << c.name;
    EXPECT_FALSE(questionSeen) << c.name << ": the ending run answers the question itself";
    EXPECT_EQ(code, InstallerEngine::kExitSignalBase + c.signal) << c.name;
  }
}

}  // namespace
