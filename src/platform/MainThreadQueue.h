#pragma once
// Stands in for the Cocoa run loop of the main thread and for
// performSelectorOnMainThread:withObject:waitUntilDone:. Linux has no run loop
// that other threads can hand work to, so the process keeps one queue of tasks
// for its main thread (the initial thread, whose thread id is the process id).
//
// Other threads post tasks and may wait for them to have run. The main thread
// serves the queue: while it sleeps in ServeFor (the waits of scripts), and
// from the front end's own loop, which watches WakeDescriptor() and calls
// ServePending(). A thread that waits for a task blocks until the main thread
// serves the queue, so a main thread that waits for such a thread must serve
// the queue while it waits.
//
// Thread-safety: Perform and IsMainThread may be called from any thread;
// ServeFor and ServePending only on the main thread (elsewhere they do nothing).

#include <chrono>
#include <cstddef>
#include <functional>

namespace platform {

class MainThreadQueue {
 public:
  // Whether the calling thread is the process's main thread.
  static bool IsMainThread();

  // Has `task` run on the main thread. Called on the main thread with
  // `waitUntilDone`, the task runs at once; without it, the task is queued
  // behind the others. From another thread the task is queued; with
  // `waitUntilDone` the caller blocks until the main thread has run it, and an
  // exception that the task throws is rethrown here. Without waiting, such an
  // exception is dropped. The queue owns the task until it has run.
  static void Perform(std::function<void()> task, bool waitUntilDone);

  // Main thread only: runs queued tasks, also those posted meanwhile, until
  // `duration` has passed. Returns at the end of the time, never earlier.
  static void ServeFor(std::chrono::milliseconds duration);

  // Main thread only: runs queued tasks until none is left; returns how many
  // ran.
  static std::size_t ServePending();

  // A descriptor that is readable while tasks are waiting, for a main loop to
  // watch. It belongs to the queue; never close it.
  static int WakeDescriptor();
};

}  // namespace platform
