/*
 * Runs operations on real ThreadPayloadOperation workers and checks what other threads can read of
 * them during and after the run. Start builds an operation, a prompt queue and a thread and sets
 * the worker going. The supplied body then runs on that worker, while the test waits on the main
 * thread with WaitUntil and reads the published State through StatusOf. Both sides signal through
 * atomics, mostly captured by reference, so a test has to see the worker finished before its
 * locals go away. Plain vectors filled by a body are read only after Finished for the same reason.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/ThreadOperation.h"
#include "engine/ThreadPayloadOperation.h"
#include "engine/ThreadPayloadOperationState.h"
#include "foundation/LogFactory.h"
#include "foundation/UIThreadOperationManager.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "payload/PayloadOperationConstants.h"
#include "platform/MainThreadQueue.h"
#include "support/TestSystemRoot.h"

namespace {

using namespace std::chrono_literals;
using State = ThreadPayloadOperationState;

// Main thread: serves the main-thread queue until `done` or a generous limit.
template <typename Predicate>
bool WaitUntil(Predicate done) {
  // 1000 rounds of 10 ms give a limit of about ten seconds. Serving the queue instead of sleeping
  // lets work meant for the main thread run while the test waits for it.
  for (int i = 0; i < 1000 && !done(); ++i) platform::MainThreadQueue::ServeFor(10ms);
  // The condition is asked once more, so one that came true in the last round still counts. The
  // predicate must therefore bear being called again after it has returned true.
  return done();
}

// Install thread: sleeps until `done` or a generous limit.
template <typename Predicate>
bool WorkerWaitUntil(Predicate done) {
  // About ten seconds at least, in steps of 1 ms. It only sleeps, because serving the main-thread
  // queue is not this thread's job.
  for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

// An operation whose body the test supplies.
class TestOperation : public ThreadOperation {
 public:
  using Body = std::function<int(TestOperation&, UIThreadOperationManager&,
                                 std::vector<UserInterfaceMessagePrompt>&)>;
  // The flag is shared rather than borrowed, since the operation may be destroyed on the worker
  // after the scope that created it has ended.
  explicit TestOperation(Body body, std::shared_ptr<std::atomic<bool>> destroyed = nullptr)
      : body_(std::move(body)), destroyed_(std::move(destroyed)) {}
  // Shows a test when the last owner lets go of the operation. Without a flag nothing is recorded.
  ~TestOperation() override {
    if (destroyed_) *destroyed_ = true;
  }

  int operator()(UIThreadOperationManager& queue,
                 std::vector<UserInterfaceMessagePrompt>& prompts) override {
    // Counted before the body runs, so a body that blocks or throws counts as a call too.
    ++calls;
    return body_(*this, queue, prompts);
  }
  // This text ends up in the log header, where the error line test looks for it.
  std::string GetOperationType() const override { return "PayloadInstaller"; }
  bool GetMessageIfNotCalled(std::shared_ptr<UserInterfaceMessagePrompt>&) override {
    return false;
  }
  bool DoVUSKPackageManagementOperations(
      VUSKSessionPtr&, VUSKQueryUtilities::PackageManagementOperationResult&) override {
    return false;
  }

  // The record as the owning thread publishes it.
  State Published() {
    // Needs an owning thread, so it is meant for use inside a running body. An operation that no
    // thread has taken returns null from GetOwningThread.
    State state;
    GetOwningThread()->GetStatus(state);
    return state;
  }

  // Atomic because the worker raises it while the test's thread may read it.
  std::atomic<int> calls{0};

 private:
  Body body_;
  std::shared_ptr<std::atomic<bool>> destroyed_;
};

// The prompt type lives with the front ends, which this program does not link.
// The list stays empty in these tests, so one list that is never destroyed
// serves them all; each caller owns it through `owner`, whose lifetime a test
// can watch.
std::shared_ptr<std::vector<UserInterfaceMessagePrompt>> PromptList(
    std::shared_ptr<int> owner = std::make_shared<int>()) {
  static auto* list = new std::vector<UserInterfaceMessagePrompt>();
  // The aliasing constructor shares the count of `owner` but points at the list. When the last
  // copy goes, the int is freed and the list stays. The default argument gives each caller an
  // owner of its own.
  return {std::move(owner), list};
}

// What the engine holds of a started operation.
struct Started {
  // Held by its concrete type so that tests can read `calls` as well as the base class's result.
  std::shared_ptr<TestOperation> operation;
  std::shared_ptr<UIThreadOperationManager> queue;
  std::shared_ptr<ThreadPayloadOperation> thread;
};

// An empty log name is the default; a test that wants to read the log afterwards passes a name
// whose file it has already set.
Started Start(TestOperation::Body body, const std::string& logName = "") {
  Started started;
  started.operation = std::make_shared<TestOperation>(std::move(body));
  started.queue = std::make_shared<UIThreadOperationManager>(nullptr);
  std::shared_ptr<ThreadOperation> operation = started.operation;
  started.thread =
      std::make_shared<ThreadPayloadOperation>(operation, started.queue, PromptList(), logName);
  // A raw pointer to the same queue that the constructor received as a shared_ptr. It is set
  // before Run, so the worker finds it in place from its first step.
  started.thread->SetUICallManager(started.queue.get());
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(started.thread->Run());
  return started;
}

// False means the worker was still running when the wait gave up. Waiting through WaitUntil keeps
// the main-thread queue served until the worker ends.
bool Finished(Started& started) {
  return WaitUntil([&] { return !started.thread->IsRunning(); });
}

State StatusOf(Started& started) {
  State state;
  EXPECT_TRUE(started.thread->GetStatus(state));
  return state;
}

ContainerMessage Message(int code, std::map<std::string, std::string> arguments = {}) {
  return ContainerMessage(code, arguments);
}

// The body is held between its report and its return, which gives the test a fixed point to read
// the running record: 40 percent then, 100 after the end.
TEST(ThreadPayloadOperationTest, RunsTheOperationOnceAndPublishesItsEnd) {
  std::atomic<bool> reported{false}, release{false};
  Started started = Start(
      [&](TestOperation& op, UIThreadOperationManager&, std::vector<UserInterfaceMessagePrompt>&) {
        op.SetPercentCompleteAndStatusMessage(40, Message(0, {{"step", "copy"}}));
        // Raised after the report, so a test that sees the flag is sure to find the 40 percent
        // already published.
        reported = true;
        WorkerWaitUntil([&] { return release.load(); });
        return 0;
      });
  EXPECT_EQ(started.thread.get(), started.operation->GetOwningThread());

  ASSERT_TRUE(WaitUntil([&] { return reported.load(); }));
  EXPECT_TRUE(started.thread->IsRunning());
  State running = StatusOf(started);
  EXPECT_EQ(40u, running.percentComplete);
  EXPECT_EQ(Message(0, {{"step", "copy"}}), running.statusMessage);

  // Must come before the wait for the end; otherwise the body sits in its own wait until that
  // limit runs out.
  release = true;
  ASSERT_TRUE(Finished(started));
  State done = StatusOf(started);
  // The body never reported more than 40. The end of the run lifts the percent to 100 and leaves
  // the last message as it was.
  EXPECT_EQ(100u, done.percentComplete);
  EXPECT_EQ(Message(0, {{"step", "copy"}}), done.statusMessage);
  EXPECT_TRUE(done.errors.empty());
  EXPECT_TRUE(started.operation->HasBeenCalled());
  EXPECT_EQ(0, started.operation->GetResult());
  EXPECT_EQ(1, started.operation->calls.load());
}

// The first run stays in its body until it is told to abort, so it is the second Run that brings
// it to an end.
TEST(ThreadPayloadOperationTest, ASecondStartNeverRunsTheOperationAgain) {
  std::atomic<bool> inside{false};
  Started started = Start(
      [&](TestOperation& op, UIThreadOperationManager&, std::vector<UserInterfaceMessagePrompt>&) {
        op.SetStatusMessage(Message(PayloadOperationConstants::kOperationResultCancelled));
        inside = true;
        // Returns as soon as the abort flag is up. Polling it is what lets the restart stop this
        // worker without waiting for the time limit.
        WorkerWaitUntil([&] { return op.GetOwningThread()->HasBeenAborted(); });
        return 1;
      });
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));

  // Started again while running: the running worker is stopped first, and the
  // new run finds the operation already called.
  EXPECT_TRUE(started.thread->Run());
  ASSERT_TRUE(Finished(started));
  // Once more after the end.
  EXPECT_TRUE(started.thread->Run());
  ASSERT_TRUE(Finished(started));

  // Run was called three times, once of them in Start, yet the body was entered once.
  EXPECT_EQ(1, started.operation->calls.load());
  // The first run returned 1. An operation that was never called also answers 1, so the call count
  // above is needed to tell the two apart.
  EXPECT_EQ(1, started.operation->GetResult());
  State state = StatusOf(started);
  EXPECT_EQ(100u, state.percentComplete);
  // The first run had reported the cancelled code. A start that finds the operation already called
  // leaves the unknown code in the record instead.
  EXPECT_EQ(State::kUnknownStatusCode, state.statusMessage.Code());
}

TEST(ThreadPayloadOperationTest, PublishesEveryAcceptedReportWithPercentAtMost100) {
  enum Call { kPercent, kMessage, kBoth };
  struct Step {
    const char* name;
    Call call;
    unsigned long percent;
    int code;
    unsigned long publishedPercent;
  };
  // The rows run in order on one operation and build on each other: the 30 of the first row is
  // what the two message rows must still show. In the rows that set only the percent, `code` is
  // not passed on but is the code expected to remain, 7 in the row with 150.
  const std::vector<Step> steps = {
      {"percent alone keeps the message", kPercent, 30, 0, 30},
      {"message alone keeps the percent", kMessage, 0, 5, 30},
      {"a second message still keeps it", kMessage, 0, 7, 30},
      {"150 percent is published as 100", kPercent, 150, 7, 100},
      {"both at once", kBoth, 20, 2, 20},
  };
  std::vector<State> seen;
  Started started = Start(
      [&](TestOperation& op, UIThreadOperationManager&, std::vector<UserInterfaceMessagePrompt>&) {
        for (const Step& step : steps) {
          if (step.call == kPercent) op.SetPercentComplete(step.percent);
          if (step.call == kMessage) op.SetStatusMessage(Message(step.code, {{"name", step.name}}));
          if (step.call == kBoth)
            op.SetPercentCompleteAndStatusMessage(step.percent, Message(step.code));
          // Read on the worker straight after the report, so no later report can have replaced the
          // record.
          seen.push_back(op.Published());
        }
        return 0;
      });
  ASSERT_TRUE(Finished(started));

  ASSERT_EQ(steps.size(), seen.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].publishedPercent, seen[i].percentComplete) << steps[i].name;
    EXPECT_EQ(steps[i].code, seen[i].statusMessage.Code()) << steps[i].name;
  }
  // The operation keeps its last reported 20, while the published record moves on to 100 at the
  // end. The two percents differ on purpose.
  EXPECT_EQ(20u, started.operation->GetPercentComplete());
  EXPECT_EQ(Message(2), started.operation->GetStatusMessage());
  State done = StatusOf(started);
  EXPECT_EQ(100u, done.percentComplete);
  EXPECT_EQ(Message(2), done.statusMessage);
}

TEST(ThreadPayloadOperationTest, ErrorLinesReachTheRecordWithTheNextReport) {
  const std::string logName = "ThreadPayloadOperationTest.ErrorLines";
  const std::string logPath = testsupport::CurrentRoot().Resolve("/tmp-logs/operation.log");
  // The path is set before the operation starts, so the header written for the run lands in this
  // file too. The logger name has to match the one given to Start.
  LogFactory::Instance()->GetLogger(logName)->SetLogfilePath(logPath);

  std::vector<State> seen;
  Started started = Start(
      [&](TestOperation& op, UIThreadOperationManager&, std::vector<UserInterfaceMessagePrompt>&) {
        op.AppendToLog(LogAppender::kLogError, "first failure");
        op.AppendToLog(LogAppender::kLogWarning, "only a warning");
        op.AppendToLog(LogAppender::kLogFatal, "fatal is not an error line");
        // Logging alone does not publish, so the record is still without errors here.
        seen.push_back(op.Published());
        // This report carries the waiting error line into the record. The warning and the fatal
        // line are not among the errors.
        op.SetPercentComplete(10);
        seen.push_back(op.Published());
        // No report follows this line; the end of the run has to publish it, which the check for
        // two errors after Finished relies on.
        op.AppendToLog(LogAppender::kLogError, "second failure");
        return 1;
      },
      logName);
  ASSERT_TRUE(Finished(started));

  ASSERT_EQ(2u, seen.size());
  EXPECT_TRUE(seen[0].errors.empty());
  EXPECT_EQ(std::vector<std::string>{"first failure"}, seen[1].errors);
  EXPECT_EQ((std::vector<std::string>{"first failure", "second failure"}),
            StatusOf(started).errors);

  std::string log = testsupport::ReadFile(logPath);
  size_t header = log.find("Installer Operation: PayloadInstaller");
  EXPECT_NE(std::string::npos, header) << log;
  EXPECT_LT(header, log.find("first failure")) << log;
  EXPECT_NE(std::string::npos, log.find("only a warning")) << log;
  EXPECT_NE(std::string::npos, log.find("second failure")) << log;
}

// Reads the record in a tight loop while the worker replaces it. Errors, message and percent all
// depend on n, so a mix of two reports shows up as a mismatch.
TEST(ThreadPayloadOperationTest, ReadersOnlyEverSeeWholeRecords) {
  // Before report n the operation logs error n, so a whole record with the
  // argument n holds exactly n + 1 errors and the percent n % 101.
  constexpr int kReports = 300;
  std::atomic<bool> reading{false};
  Started started = Start(
      [&](TestOperation& op, UIThreadOperationManager&, std::vector<UserInterfaceMessagePrompt>&) {
        // Holds the reports back until the reader is about to enter its loop, so that reading and
        // writing overlap.
        WorkerWaitUntil([&] { return reading.load(); });
        for (int n = 0; n < kReports; ++n) {
          op.AppendToLog(LogAppender::kLogError, "error " + std::to_string(n));
          // For n = 150 the record holds 151 errors and 49 percent, as 150 % 101 is 49.
          op.SetPercentCompleteAndStatusMessage(n % 101, Message(0, {{"n", std::to_string(n)}}));
        }
        return 0;
      });
  bool whole = true;
  reading = true;
  while (started.thread->IsRunning() && whole) {
    State state = StatusOf(started);
    auto n = state.statusMessage.Arguments().find("n");
    // Until the first report the message has no argument n, and there is nothing to compare.
    if (n == state.statusMessage.Arguments().end()) continue;
    int value = std::stoi(n->second);
    // 100 is accepted beside n % 101 because the end of the run raises the percent and keeps the
    // message: after the last report, n = 299, the percent goes from 97 to 100.
    whole = state.errors.size() == static_cast<size_t>(value) + 1 &&
            state.errors.back() == "error " + n->second &&
            (state.percentComplete == static_cast<unsigned long>(value % 101) ||
             state.percentComplete == 100);
  }
  // Not fatal, so the test still waits for the worker below, whose body refers to locals of this
  // test.
  EXPECT_TRUE(whole);
  ASSERT_TRUE(Finished(started));
  State done = StatusOf(started);
  EXPECT_EQ(static_cast<size_t>(kReports), done.errors.size());
  EXPECT_EQ(100u, done.percentComplete);
}

TEST(ThreadPayloadOperationTest, AnExceptionEndsTheRunAsAFailure) {
  struct Case {
    const char* name;
    bool reportFirst;
    bool standardException;
    int expectedCode;
  };
  // A failure code reported before the throw is kept. Without a report the code becomes unknown,
  // not the success code that a fresh State starts with.
  const Case cases[] = {
      {"throws before any report", false, true, State::kUnknownStatusCode},
      {"throws something that is no std::exception", false, false, State::kUnknownStatusCode},
      {"throws after reporting a failure", true, true,
       PayloadOperationConstants::kOperationResultFailed},
  };
  for (const Case& c : cases) {
    // The return type is spelled out because each path throws: without a return statement the
    // lambda would be deduced as void and would not fit Body.
    Started started = Start([&](TestOperation& op, UIThreadOperationManager&,
                                std::vector<UserInterfaceMessagePrompt>&) -> int {
      if (c.reportFirst)
        op.SetPercentCompleteAndStatusMessage(
            40, Message(PayloadOperationConstants::kOperationResultFailed));
      if (c.standardException) throw std::runtime_error("disk on fire");
      // An int is not derived from std::exception, so a handler for that type alone would let it
      // leave the worker.
      throw 42;
    });
    ASSERT_TRUE(Finished(started)) << c.name;
    State state = StatusOf(started);
    EXPECT_EQ(100u, state.percentComplete) << c.name;
    EXPECT_EQ(c.expectedCode, state.statusMessage.Code()) << c.name;
    EXPECT_TRUE(started.operation->HasBeenCalled()) << c.name;
    // The body never returned a value, yet the operation counts as called and its result is 1.
    EXPECT_EQ(1, started.operation->GetResult()) << c.name;
  }
}

// A yes/no question from the install thread.
class Question : public UIThreadOperationManager::UIOperation {
 public:
  bool Perform(UIProviderInterface*) override { return false; }
  bool ContentsAsJSON(std::string& out) override {
    out = "{\"statusCode\":0}";
    return true;
  }
  bool SetUserResponseOption(unsigned long value) override {
    answer = value;
    return true;
  }
  // Stays 0 until a response arrives. The body below takes 1 as consent to cancel.
  unsigned long answer = 0;
};

// A message goes from the main thread to the worker, a question comes back through the prompt
// queue, and the answer 1 makes the body report a cancellation and return 1.
TEST(ThreadPayloadOperationTest, ACancelMessageReachesTheOperationThroughTheQueue) {
  std::atomic<int> received{-1};
  std::atomic<bool> drainedEmpty{false};
  Started started = Start([&](TestOperation& op, UIThreadOperationManager& queue,
                              std::vector<UserInterfaceMessagePrompt>&) {
    // As the payload controller does before each action: drain the messages
    // and ask the user whether a cancellation should go ahead.
    ThreadPayloadOperation* thread = op.GetOwningThread();
    // 2 marks a run that never got its message; the result check at the end expects 1 and would
    // show it.
    if (!WorkerWaitUntil([&] { return thread->AreMessagesPending(); })) return 2;
    // Starts at 99 so that the posted 0 can be told from a message that was never filled in.
    NOLTMessage message(99);
    if (!thread->PopThreadMessage(message)) return 2;
    received = message.Code();
    // Popping from the drained queue has to fail and leave the 7 alone.
    NOLTMessage untouched(7);
    drainedEmpty = !thread->PopThreadMessage(untouched) && untouched.Code() == 7;

    Question question;
    // Registered before the call that waits for the answer, so the main thread can see it
    // meanwhile. It is cleared afterwards because the question lives on this stack frame.
    thread->SetPendingUICall(&question);
    bool answered = queue.CallFromUIThreadContext(&question);
    thread->SetPendingUICall(nullptr);
    if (answered && question.answer == 1) {
      op.SetStatusMessage(Message(PayloadOperationConstants::kOperationResultCancelled));
      return 1;
    }
    return 0;
  });

  started.thread->PostMessage(NOLTMessage(0));
  bool pending = false;
  std::string id, json;
  // Peek can succeed with nothing waiting, hence the extra test of `pending`. It also fills in the
  // id that the answer needs.
  ASSERT_TRUE(
      WaitUntil([&] { return started.queue->PeekThreadMessage(pending, id, json) && pending; }));
  EXPECT_NE(nullptr, started.thread->GetPendingUICall());
  // The 1 reaches the question as its response option and ends the worker's wait.
  EXPECT_TRUE(started.queue->PopThreadMessage(id, 1));
  ASSERT_TRUE(Finished(started));

  EXPECT_EQ(0, received.load());
  EXPECT_TRUE(drainedEmpty.load());
  EXPECT_EQ(nullptr, started.thread->GetPendingUICall());
  State state = StatusOf(started);
  EXPECT_EQ(100u, state.percentComplete);
  EXPECT_EQ(PayloadOperationConstants::kOperationResultCancelled, state.statusMessage.Code());
  EXPECT_EQ(1, started.operation->GetResult());
}

TEST(ThreadPayloadOperationTest, RefusesToBeBuiltWithoutWhatItRuns) {
  struct Case {
    const char* name;
    bool withOperation, withQueue, withList;
    const char* message;
  };
  // Each row leaves out one of the three parts, so the message shows which check refused it.
  const Case cases[] = {
      {"no operation", false, true, true, "Thread operation is empty"},
      {"no prompt queue", true, false, true, "Thread prompt queue is empty"},
      {"no prompt list", true, true, false, "Thread prompt list is empty"},
  };
  for (const Case& c : cases) {
    // Built for every row, even the one that does not pass it on, so that its owning thread can be
    // checked after the failed construction.
    auto test =
        std::make_shared<TestOperation>([](TestOperation&, UIThreadOperationManager&,
                                           std::vector<UserInterfaceMessagePrompt>&) { return 0; });
    std::shared_ptr<ThreadOperation> operation;
    if (c.withOperation) operation = test;
    auto queue = c.withQueue ? std::make_shared<UIThreadOperationManager>(nullptr) : nullptr;
    auto list = c.withList ? PromptList() : nullptr;
    try {
      ThreadPayloadOperation thread(operation, queue, list, "");
      ADD_FAILURE() << c.name << ": built";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(c.message, error.what()) << c.name;
    }
    // A refused construction must not leave the operation pointing at a thread that does not
    // exist.
    EXPECT_EQ(nullptr, test->GetOwningThread()) << c.name;
  }
}

// The reports are dropped for lack of a thread: 50 percent and code 2 read back as 0 and the empty
// message with code 0. The result of an uncalled operation is 1.
TEST(ThreadPayloadOperationTest, AnOperationWithoutThreadKeepsNothing) {
  TestOperation op([](TestOperation&, UIThreadOperationManager&,
                      std::vector<UserInterfaceMessagePrompt>&) { return 0; });
  op.SetPercentComplete(50);
  op.SetStatusMessage(Message(2));
  op.AppendToLog(LogAppender::kLogError, "nobody listens");
  EXPECT_EQ(0u, op.GetPercentComplete());
  EXPECT_EQ(Message(0), op.GetStatusMessage());
  EXPECT_FALSE(op.HasBeenCalled());
  EXPECT_EQ(1, op.GetResult());
}

TEST(ThreadPayloadOperationTest, TheRunOutlivesItsOwner) {
  // The engine may go while the install thread runs; the thread keeps itself,
  // its operation, the prompt queue and the prompt list until its worker ends.
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  auto inside = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto usedAll = std::make_shared<std::atomic<bool>>(false);
  // Only the address matters. No provider object lives there, so the pointer may be compared but
  // not called through.
  int providerToken = 0;
  auto* provider = reinterpret_cast<UIProviderInterface*>(&providerToken);

  // Weak pointers watch the objects without keeping them alive, which a shared_ptr in the test
  // would do.
  std::weak_ptr<ThreadPayloadOperation> thread;
  std::weak_ptr<UIThreadOperationManager> queue;
  std::weak_ptr<int> listOwner;
  {
    // The flags are captured by value, so the body holds its own references and does not depend on
    // the test's frame.
    std::shared_ptr<ThreadOperation> operation = std::make_shared<TestOperation>(
        [=](TestOperation& op, UIThreadOperationManager& prompts,
            std::vector<UserInterfaceMessagePrompt>& list) {
          *inside = true;
          WorkerWaitUntil([&] { return release->load(); });
          op.AppendToLog(LogAppender::kLogError, "still here");
          op.SetPercentCompleteAndStatusMessage(90, Message(0));
          // Starts as true, so that finding it false shows that Peek has written to it.
          bool pending = true;
          std::string id, json;
          *usedAll = prompts.GetProvider() == provider && list.empty() &&
                     prompts.PeekThreadMessage(pending, id, json) && !pending &&
                     op.Published().errors.size() == 1;
          return 0;
        },
        destroyed);
    auto owner = std::make_shared<int>();
    listOwner = owner;
    auto sharedQueue = std::make_shared<UIThreadOperationManager>(provider);
    queue = sharedQueue;
    auto sharedThread =
        std::make_shared<ThreadPayloadOperation>(operation, sharedQueue, PromptList(owner), "");
    thread = sharedThread;
    sharedThread->SetUICallManager(sharedQueue.get());
    // From here on the thread's reference is what keeps the operation alive.
    operation.reset();
    ASSERT_TRUE(sharedThread->Run());
    // The worker must be inside the body before the scope closes; otherwise the test would not
    // show a run outliving its owner.
    ASSERT_TRUE(WaitUntil([&] { return inside->load(); }));
  }  // the owner lets go of everything

  EXPECT_FALSE(thread.expired());
  EXPECT_FALSE(queue.expired());
  EXPECT_FALSE(listOwner.expired());
  EXPECT_FALSE(destroyed->load());
  *release = true;
  // The worker's last reference frees the thread, and with it the rest.
  ASSERT_TRUE(
      WaitUntil([&] { return destroyed->load() && queue.expired() && listOwner.expired(); }));
  // The thread's count reaches zero before its members are released, so once those are gone it
  // needs no wait of its own.
  EXPECT_TRUE(thread.expired());
  EXPECT_TRUE(usedAll->load());
}

TEST(ThreadPayloadOperationStateTest, StartsAsSuccessAndResetsToUnknown) {
  State fresh;
  EXPECT_EQ(0u, fresh.percentComplete);
  EXPECT_EQ(Message(State::kSuccessStatusCode), fresh.statusMessage);
  EXPECT_TRUE(fresh.errors.empty());

  State filled;
  filled.percentComplete = 70;
  filled.statusMessage = Message(6, {{"mediaPath", "/Volumes/Disc"}});
  filled.errors = {"one"};
  State copy(filled);
  EXPECT_EQ(70u, copy.percentComplete);
  EXPECT_EQ(filled.statusMessage, copy.statusMessage);
  EXPECT_EQ(filled.errors, copy.errors);
  // Copying a record onto itself must keep its errors; clearing the list before copying would lose
  // them.
  copy.CommonConstruct(copy);
  EXPECT_EQ(filled.errors, copy.errors);

  // A reset record differs from a fresh one in its code alone: unknown instead of success.
  copy.Reset();
  EXPECT_EQ(0u, copy.percentComplete);
  EXPECT_EQ(Message(State::kUnknownStatusCode), copy.statusMessage);
  EXPECT_TRUE(copy.errors.empty());
}

}  // namespace
