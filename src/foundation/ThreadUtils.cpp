#include "foundation/ThreadUtils.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/MainThreadQueue.h"

namespace {

// Bounded so that the conversion to milliseconds cannot overflow; that is
// still about 68 years.
std::chrono::milliseconds BoundedSeconds(unsigned long seconds) {
  return std::chrono::seconds(std::min<unsigned long>(seconds, 0x7FFFFFFFul));
}

// Passes `duration`, serving the main-thread queue when on the main thread.
void Pass(std::chrono::milliseconds duration) {
  if (platform::MainThreadQueue::IsMainThread())
    platform::MainThreadQueue::ServeFor(duration);
  else
    std::this_thread::sleep_for(duration);
}

}  // namespace

bool ThreadUtils::ThreadSleep(unsigned long seconds) {
  Pass(BoundedSeconds(seconds));
  return true;
}

bool ThreadUtils::ThreadSleepUntil(unsigned long seconds, const std::function<bool()>& done) {
  using Clock = std::chrono::steady_clock;
  // Short looks first, for work that is nearly done; then a steady 20 ms,
  // which costs nothing measurable and keeps a finished wait's lag small.
  constexpr std::chrono::milliseconds kLongestLook(20);
  const Clock::time_point deadline = Clock::now() + BoundedSeconds(seconds);
  std::chrono::milliseconds look(1);
  for (;;) {
    if (done()) return true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    Pass(std::min(look, left));
    look = std::min(look * 2, kLongestLook);
  }
}

ThreadUtils::ThreadPlatformStorage::ThreadPlatformStorageImpl*
ThreadUtils::ThreadPlatformStorage::MakeThreadPlatformStorageImpl() {
  return new ThreadPlatformStorageImpl;
}

void ThreadUtils::ThreadPlatformStorage::ReleaseThreadPlatformStorageImpl(
    ThreadPlatformStorageImpl* storage) {
  delete storage;
}
