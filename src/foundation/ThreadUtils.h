#pragma once
// Sleeping that keeps the main thread's work going, and the per-thread
// platform storage that a worker makes first and releases last.

#include <functional>

class ThreadUtils {
 public:
  // Waits `seconds` seconds and returns true. On the main thread the wait
  // serves the main-thread queue the whole time (the work that other threads
  // hand to the main thread, such as Finder refreshes); elsewhere it only
  // sleeps. Any thread may call it.
  static bool ThreadSleep(unsigned long seconds);

  // Like ThreadSleep, but ends as soon as `done` returns true: true then,
  // false when the whole `seconds` passed without it. `done` is asked first
  // at once, then at short intervals (a few milliseconds, never more than 20),
  // so a wait for another thread's work ends close to when the work does
  // rather than at the end of a fixed sleep. `done` runs on the calling
  // thread and should be cheap.
  static bool ThreadSleepUntil(unsigned long seconds, const std::function<bool()>& done);

  class ThreadPlatformStorage {
   public:
    // What a thread holds of the platform for its lifetime. Linux needs
    // nothing per thread, so it holds nothing.
    class ThreadPlatformStorageImpl {
     public:
      virtual ~ThreadPlatformStorageImpl() = default;
    };

    // A new storage, owned by the caller, who releases it with
    // ReleaseThreadPlatformStorageImpl on the same thread.
    static ThreadPlatformStorageImpl* MakeThreadPlatformStorageImpl();
    // Deletes the storage; nothing for null.
    static void ReleaseThreadPlatformStorageImpl(ThreadPlatformStorageImpl* storage);
  };
};
