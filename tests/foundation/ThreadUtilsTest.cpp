#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/ThreadUtils.h"
#include "platform/MainThreadQueue.h"

namespace {

// A worker that waits for the main thread would stay blocked for the whole
// sleep, or for ever, if the main thread's sleep did not serve the queue.
TEST(ThreadUtilsTest, ASleepOnTheMainThreadServesTheTasksOfWaitingWorkers) {
  ASSERT_TRUE(platform::MainThreadQueue::IsMainThread());
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    platform::MainThreadQueue::Perform([] {}, true);
    returned = true;
  });
  EXPECT_TRUE(ThreadUtils::ThreadSleep(1));
  EXPECT_TRUE(returned);
  while (!returned) platform::MainThreadQueue::ServeFor(std::chrono::milliseconds(10));
  worker.join();

  // Off the main thread the sleep is a plain one and answers the same.
  bool answered = false;
  std::thread([&] { answered = ThreadUtils::ThreadSleep(0); }).join();
  EXPECT_TRUE(answered);
}

// A wait for another thread's work ends when the work does, long before the
// longest wait; one whose condition never comes lasts its whole time.
TEST(ThreadUtilsTest, AWaitUntilEndsWhenItsConditionHoldsAndNotBefore) {
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  };
  int asked = 0;
  EXPECT_TRUE(ThreadUtils::ThreadSleepUntil(60, [&] { return ++asked > 0; }));
  EXPECT_EQ(asked, 1) << "a condition that holds at once is asked once";

  std::atomic<bool> done{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
  });
  Clock::time_point start = Clock::now();
  EXPECT_TRUE(ThreadUtils::ThreadSleepUntil(60, [&] { return done.load(); }));
  EXPECT_LT(seconds(start), 30.0) << "the wait outlasted its condition";
  setter.join();

  start = Clock::now();
  EXPECT_FALSE(ThreadUtils::ThreadSleepUntil(1, [] { return false; }));
  EXPECT_GE(seconds(start), 1.0);
  EXPECT_FALSE(ThreadUtils::ThreadSleepUntil(0, [] { return false; }));
}

// While the main thread waits, a worker that hands it a task is served, and
// the wait can end on what that worker does next.
TEST(ThreadUtilsTest, AWaitUntilOnTheMainThreadServesWorkersMeanwhile) {
  ASSERT_TRUE(platform::MainThreadQueue::IsMainThread());
  std::atomic<bool> served{false}, finished{false};
  std::thread worker([&] {
    platform::MainThreadQueue::Perform([&] { served = true; }, true);
    finished = true;
  });
  EXPECT_TRUE(ThreadUtils::ThreadSleepUntil(60, [&] { return finished.load(); }));
  EXPECT_TRUE(served);
  worker.join();

  // Off the main thread it is a plain wait.
  bool answered = false;
  std::thread([&] { answered = ThreadUtils::ThreadSleepUntil(60, [] { return true; }); }).join();
  EXPECT_TRUE(answered);
}

}  // namespace
