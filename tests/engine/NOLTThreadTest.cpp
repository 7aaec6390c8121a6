/*
 * Exercises a worker thread that publishes a status record, takes messages from a queue and can be
 * paused, aborted or run again. Each test gives Worker a body, starts it with Run and watches it
 * from the test's thread through IsRunning, GetStatus and the message calls. WaitUntil keeps
 * serving the main-thread queue while it waits, so a worker that hands work to the main thread can
 * go on. The bodies capture the test's local variables by reference, so a test has to see its
 * worker finish before it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/ContainerMessage.h"
#include "foundation/NOLTMessage.h"
#include "foundation/NOLTThread.h"
#include "foundation/NOLTThreadWithMessaging.h"
#include "foundation/UIThreadOperationManager.h"
#include "platform/MainThreadQueue.h"

namespace {

using namespace std::chrono_literals;

// A status value whose parts must always belong together.
struct Progress {
  unsigned long percent = 0;
  ContainerMessage message;
  std::string text;
};

// A worker whose body the test supplies.
class Worker : public NOLTThreadWithMessaging<Progress, NOLTMessage> {
 public:
  // Has to be set before Run, because the new thread calls it straight away, and must not be
  // replaced while a run is in progress.
  std::function<void(Worker&)> body;

 protected:
  void ThreadProc() override { body(*this); }
};

// Spins (serving the main-thread queue) until `done` or a generous limit.
template <typename Predicate>
bool WaitUntil(Predicate done) {
  // A thousand rounds of 10 ms give a limit of about ten seconds. The condition is tested once
  // more after the loop, so a change during the last round still counts.
  for (int i = 0; i < 1000 && !done(); ++i) platform::MainThreadQueue::ServeFor(10ms);
  return done();
}

// A request that only records its answer.
class Question : public UIThreadOperationManager::UIOperation {
 public:
  bool Perform(UIProviderInterface*) override { return false; }
  bool ContentsAsJSON(std::string& out) override {
    out = "{\"q\":\"go on?\"}";
    return true;
  }
  bool SetUserResponseOption(unsigned long value) override {
    answer = value;
    return true;
  }
  unsigned long answer = 0;
};

TEST(NOLTThreadTest, RunsOnceAndIsRunningFromTheStart) {
  Worker worker;
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  std::thread::id ranOn;
  worker.body = [&](Worker&) {
    ranOn = std::this_thread::get_id();
    ++runs;
    while (!release) std::this_thread::sleep_for(1ms);
  };
  EXPECT_FALSE(worker.IsRunning());
  ASSERT_TRUE(worker.Run());
  EXPECT_TRUE(worker.IsRunning()) << "true at once, scheduled or not";
  release = true;
  ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
  EXPECT_EQ(runs, 1);
  // ranOn is a plain variable, so it is read only after the wait has seen the worker end.
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(NOLTThreadTest, StatusIsReadWholeAndStaysAfterTheRunUntilTheNextRun) {
  Worker worker;
  worker.body = [](Worker& self) {
    // So many writes in a row give the reading loop below many chances to catch a record that is
    // only half replaced.
    for (unsigned long i = 1; i <= 20000; ++i) {
      const std::string n = std::to_string(i);
      self.SetStatus(Progress{i, ContainerMessage(int(i), {{"n", n}}), n});
    }
  };
  ASSERT_TRUE(worker.Run());
  // Every copy must be one record: percent, code, argument and text agree.
  Progress seen;
  do {
    ASSERT_TRUE(worker.GetStatus(seen));
    const std::string n = std::to_string(seen.percent);
    // Before the first SetStatus the record is the default one, whose text is empty and not "0",
    // so there is nothing to compare. In a do-while loop, continue goes on to the IsRunning test,
    // so the loop can still end.
    if (seen.percent == 0) continue;
    ASSERT_EQ(seen.message.Code(), int(seen.percent));
    ASSERT_EQ(seen.message.Arguments().at("n"), n);
    ASSERT_EQ(seen.text, n);
  } while (worker.IsRunning());
  // The last copy taken in the loop may be older than the final SetStatus, so the record is read
  // again once the worker has stopped.
  ASSERT_TRUE(worker.GetStatus(seen));
  EXPECT_EQ(seen.percent, 20000u) << "the last value stays readable after the run";

  // A new run starts from a default record.
  std::atomic<bool> release{false};
  worker.body = [&](Worker&) {
    while (!release) std::this_thread::sleep_for(1ms);
  };
  ASSERT_TRUE(worker.Run());
  ASSERT_TRUE(worker.GetStatus(seen));
  // The second body sets no status, so the 20000 of the first run can have been cleared only by
  // Run itself.
  EXPECT_EQ(seen.percent, 0u);
  EXPECT_TRUE(seen.text.empty());
  release = true;
  ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
}

TEST(NOLTThreadTest, MessagesArriveInOrderAndACancelReachesTheWorker) {
  Worker worker;
  NOLTMessage untouched(7);
  EXPECT_FALSE(worker.PopMessage(untouched));
  EXPECT_EQ(untouched.Code(), 7) << "an empty queue leaves the argument alone";

  // The worker drains the queue until it is told to cancel, keeping the
  // codes in the order it received them.
  worker.body = [](Worker& self) {
    std::string codes;
    for (;;) {
      // 99 is never posted, so it would show up in the text if PopMessage returned true without
      // filling the message.
      NOLTMessage message(99);
      if (!self.AreMessagesPending() || !self.PopMessage(message)) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      codes += std::to_string(message.Code()) + ",";
      // Code 0 is the cancel. It is posted last, so the queue is empty when the loop ends and the
      // text reads "-3,-2,0,".
      if (message.Code() == 0) break;
    }
    self.SetStatus(Progress{100, ContainerMessage(1), codes});
  };
  ASSERT_TRUE(worker.Run());
  worker.PostMessage(NOLTMessage(-3));
  worker.PostMessage(NOLTMessage(-2));
  worker.PostMessage(NOLTMessage(0));
  ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
  Progress seen;
  ASSERT_TRUE(worker.GetStatus(seen));
  EXPECT_EQ(seen.text, "-3,-2,0,");
  EXPECT_EQ(seen.message.Code(), 1);
  EXPECT_FALSE(worker.AreMessagesPending());
}

TEST(NOLTThreadTest, MessagesFromManyThreadsAreNeitherLostNorDoubled) {
  Worker worker;
  std::atomic<long> sum{0};
  std::atomic<int> received{0};
  worker.body = [&](Worker& self) {
    // Four posters send 1000 messages each. A lost message leaves the worker looping until
    // WaitUntil gives up, and a doubled one takes the place of another and in general upsets the
    // sum.
    while (received < 4000) {
      NOLTMessage message;
      if (self.PopMessage(message)) {
        sum += message.Code();
        ++received;
      }
    }
  };
  ASSERT_TRUE(worker.Run());
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i = 1; i <= 1000; ++i) worker.PostMessage(NOLTMessage(i));
    });
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
  // The numbers 1 to 1000 add up to 500500, so four posters give 2002000.
  EXPECT_EQ(sum, 4 * 500500);
  EXPECT_FALSE(worker.AreMessagesPending());
}

TEST(NOLTThreadTest, AbortWithdrawsTheQuestionTheWorkerIsBlockedOn) {
  UIThreadOperationManager prompts(nullptr);
  Worker worker;
  worker.SetUICallManager(&prompts);
  Question question;
  // Stays at -1 until the blocking call returns, then becomes 1 for an answered question and 0 for
  // a withdrawn one.
  std::atomic<int> callResult{-1};
  worker.body = [&](Worker& self) {
    // The question is registered before the blocking call, so that Abort can find it and withdraw
    // it while the worker is stuck inside.
    self.SetPendingUICall(&question);
    callResult = prompts.CallFromUIThreadContext(&question) ? 1 : 0;
    self.SetPendingUICall(nullptr);
    if (self.HasBeenAborted()) self.SetStatus(Progress{0, ContainerMessage(1), "aborted"});
  };
  ASSERT_TRUE(worker.Run());
  bool pending = false;
  std::string id, json;
  // Waits until the question is really on the queue, so that Abort meets a worker that is already
  // blocked.
  ASSERT_TRUE(WaitUntil([&] { return prompts.PeekThreadMessage(pending, id, json) && pending; }));

  EXPECT_TRUE(worker.Abort());
  // Checked without any wait, because Abort returns only after the worker has ended.
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(callResult, 0) << "a withdrawn question is not answered";
  EXPECT_EQ(question.answer, 0u);
  ASSERT_TRUE(prompts.PeekThreadMessage(pending, id, json));
  EXPECT_FALSE(pending);
  Progress seen;
  ASSERT_TRUE(worker.GetStatus(seen));
  EXPECT_EQ(seen.text, "aborted");
}

TEST(NOLTThreadTest, AbortOnTheMainThreadServesAWorkerThatWaitsForTheMainThread) {
  // The worker hands work to the main thread and waits for it (as a Finder
  // refresh does); the main thread aborting it must not deadlock.
  Worker worker;
  std::atomic<bool> served{false};
  worker.body = [&](Worker&) {
    // The pause gives the main thread time to enter Abort, so the request arrives while that
    // thread is already waiting for the worker.
    std::this_thread::sleep_for(50ms);
    platform::MainThreadQueue::Perform([&] { served = true; }, true);
  };
  ASSERT_TRUE(worker.Run());
  EXPECT_TRUE(worker.Abort());
  EXPECT_TRUE(served);
  EXPECT_FALSE(worker.IsRunning());
}

TEST(NOLTThreadTest, RunWhileRunningAbortsTheFirstRun) {
  Worker worker;
  std::atomic<int> started{0};
  worker.body = [&](Worker& self) {
    // The first run loops until it is aborted, while the second gets number 2 and returns at once.
    const int run = ++started;
    while (run == 1 && !self.HasBeenAborted()) std::this_thread::sleep_for(1ms);
  };
  ASSERT_TRUE(worker.Run());
  // Makes sure the first body is running, so the next Run has something to abort and the final
  // count is 2.
  ASSERT_TRUE(WaitUntil([&] { return started == 1; }));
  ASSERT_TRUE(worker.Run());
  ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
  EXPECT_EQ(started, 2);
  EXPECT_FALSE(worker.HasBeenAborted()) << "each run starts with the flags cleared";
}

TEST(NOLTThreadTest, PauseAndContinueOnlySetFlagsOfARunningWorker) {
  Worker worker;
  EXPECT_FALSE(worker.Pause());
  EXPECT_FALSE(worker.Continue());
  std::atomic<bool> release{false};
  worker.body = [&](Worker&) {
    while (!release) std::this_thread::sleep_for(1ms);
  };
  ASSERT_TRUE(worker.Run());
  EXPECT_FALSE(worker.Continue()) << "not paused";
  EXPECT_TRUE(worker.Pause());
  EXPECT_TRUE(worker.HasBeenPaused());
  EXPECT_TRUE(worker.Continue());
  EXPECT_FALSE(worker.HasBeenPaused());
  // Only the flag changes here. The body does not look at it and keeps running until release, so
  // the refusal of Pause comes from the flag and not from a finished run.
  worker.SetAbortFlag(true);
  EXPECT_FALSE(worker.Pause()) << "an aborted worker is not paused";
  release = true;
  ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
}

TEST(NOLTThreadTest, ASharedOwnerMayLetGoWhileTheWorkerRuns) {
  auto worker = std::make_shared<Worker>();
  std::weak_ptr<Worker> watch = worker;
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  worker->body = [&](Worker& self) {
    while (!release) std::this_thread::sleep_for(1ms);
    self.SetStatus(Progress{100, ContainerMessage(0), "still here"});
    finished = true;
  };
  ASSERT_TRUE(worker->Run());
  // Drops the test's only owning pointer; the weak pointer can watch the object without keeping it
  // alive.
  worker.reset();
  EXPECT_FALSE(watch.expired()) << "the worker keeps its object";
  release = true;
  // Both parts matter: finished says the body reached its end, and expired says the worker's own
  // hold on the object is gone.
  ASSERT_TRUE(WaitUntil([&] { return finished && watch.expired(); }));
}

TEST(NOLTThreadTest, AnExceptionEndsOnlyTheRun) {
  Worker worker;
  worker.body = [](Worker& self) {
    self.SetStatus(Progress{40, ContainerMessage(2), "before"});
    // An exception that left a std::thread's function would end the whole program, so it has to be
    // caught around the body.
    throw std::runtime_error("operation failed");
  };
  ASSERT_TRUE(worker.Run());
  ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
  Progress seen;
  ASSERT_TRUE(worker.GetStatus(seen));
  EXPECT_EQ(seen.text, "before");
  // And the object can run again.
  worker.body = [](Worker& self) { self.SetStatus(Progress{100, ContainerMessage(0), "again"}); };
  ASSERT_TRUE(worker.Run());
  ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
  ASSERT_TRUE(worker.GetStatus(seen));
  EXPECT_EQ(seen.text, "again");
}

}  // namespace
