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

}  // namespace
