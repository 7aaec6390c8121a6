#include "foundation/ThreadUtils.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/MainThreadQueue.h"

bool ThreadUtils::ThreadSleep(unsigned long seconds) {
  // Bounded so that the conversion to milliseconds cannot overflow; that is
  // still about 68 years.
  const std::chrono::seconds duration(std::min<unsigned long>(seconds, 0x7FFFFFFFul));
  if (platform::MainThreadQueue::IsMainThread())
    platform::MainThreadQueue::ServeFor(duration);
  else
    std::this_thread::sleep_for(duration);
  return true;
}

ThreadUtils::ThreadPlatformStorage::ThreadPlatformStorageImpl*
ThreadUtils::ThreadPlatformStorage::MakeThreadPlatformStorageImpl() {
  return new ThreadPlatformStorageImpl;
}

void ThreadUtils::ThreadPlatformStorage::ReleaseThreadPlatformStorageImpl(
    ThreadPlatformStorageImpl* storage) {
  delete storage;
}
