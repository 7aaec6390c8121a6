#pragma once
// Sleeping that keeps the main thread's work going, and the per-thread
// platform storage that a worker makes first and releases last.

class ThreadUtils {
 public:
  // Waits `seconds` seconds and returns true. On the main thread the wait
  // serves the main-thread queue the whole time (the work that other threads
  // hand to the main thread, such as Finder refreshes); elsewhere it only
  // sleeps. Any thread may call it.
  static bool ThreadSleep(unsigned long seconds);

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
