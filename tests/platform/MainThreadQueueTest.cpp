/*
 * Tests the queue through which worker threads hand tasks to the main thread. Perform queues a
 * task and can block its caller until the task has run; ServePending and ServeFor run queued tasks
 * on the main thread. The queue is shared by the whole process, so each test drains what it posted
 * before it ends.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/MainThreadQueue.h"

namespace {

using platform::MainThreadQueue;
using namespace std::chrono_literals;

// The zero timeout makes poll return at once, so this samples the descriptor without waiting for
// it.
bool WakeDescriptorReadable() {
  pollfd watch{MainThreadQueue::WakeDescriptor(), POLLIN, 0};
  return ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLIN);
}

TEST(MainThreadQueueTest, TheTestRunsOnTheMainThreadAndWorkersDoNot) {
  EXPECT_TRUE(MainThreadQueue::IsMainThread());
  bool onMain = true;
  std::thread([&] { onMain = MainThreadQueue::IsMainThread(); }).join();
  EXPECT_FALSE(onMain);
}

TEST(MainThreadQueueTest, OnTheMainThreadAWaitingTaskRunsAtOnceAndOthersQueueInOrder) {
  std::vector<int> ran;
  MainThreadQueue::Perform([&] { ran.push_back(1); }, false);
  MainThreadQueue::Perform([&] { ran.push_back(2); }, false);
  // The waiting task overtakes the two queued ones. Left in the queue it would block the very
  // thread that has to serve it.
  MainThreadQueue::Perform([&] { ran.push_back(3); }, true);
  EXPECT_EQ(ran, (std::vector<int>{3}));
  EXPECT_TRUE(WakeDescriptorReadable());
  EXPECT_EQ(MainThreadQueue::ServePending(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{3, 1, 2}));
  EXPECT_FALSE(WakeDescriptorReadable());
  EXPECT_EQ(MainThreadQueue::ServePending(), 0u);
}

TEST(MainThreadQueueTest, AWorkerWaitsUntilTheMainThreadHasRunItsTask) {
  std::atomic<bool> returned{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    MainThreadQueue::Perform([&] { ranOn = std::this_thread::get_id(); }, true);
    returned = true;
  });
  // Nothing serves the queue yet, so the worker stays blocked.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned);
  while (!returned) MainThreadQueue::ServeFor(20ms);
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainThreadQueueTest, ServeForServesTheWholeTimeAndTasksThatArriveMeanwhile) {
  std::vector<int> ran;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(50ms);
      MainThreadQueue::Perform([&ran, i] { ran.push_back(i); }, true);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  // The worker needs about 150 ms, well inside the second. Its tasks wait for completion, so if
  // serving stopped early, the join below would never return.
  MainThreadQueue::ServeFor(1s);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  worker.join();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST(MainThreadQueueTest, AnExceptionReachesTheWaitingPosterOnly) {
  std::string caught;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    // This task is queued ahead of the waiting one, so the queue must survive its exception for
    // the second to run and report back.
    MainThreadQueue::Perform([] { throw std::runtime_error("dropped"); }, false);
    try {
      MainThreadQueue::Perform([] { throw std::runtime_error("task failed"); }, true);
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    finished = true;
  });
  while (!finished) MainThreadQueue::ServeFor(50ms);
  worker.join();
  EXPECT_EQ(caught, "task failed");
}

TEST(MainThreadQueueTest, ServingOffTheMainThreadDoesNothing) {
  bool ran = false;
  MainThreadQueue::Perform([&] { ran = true; }, false);
  std::size_t served = 1;
  std::thread([&] {
    served = MainThreadQueue::ServePending();
    MainThreadQueue::ServeFor(10ms);
  }).join();
  EXPECT_EQ(served, 0u);
  EXPECT_FALSE(ran);
  // The task refers to a local variable, so it has to run here, before the test returns, and not
  // in a later test.
  MainThreadQueue::ServePending();
  EXPECT_TRUE(ran);
}

}  // namespace
