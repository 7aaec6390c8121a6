#pragma once
// The requests from outside to end the process (SIGTERM, SIGINT, SIGHUP).
// The handler only records the first signal number and writes one byte into
// a non-blocking pipe: the work of ending (cancelling the running operation,
// waiting for it, the quit clean-up) runs later on the main thread, where the
// front end's loop watches ReadDescriptor() or the engine's waits ask
// Received().
//
// Thread-safety: Install and Restore on the main thread; everything else from
// any thread. Received() may also be read inside a signal handler.

#include <chrono>

namespace platform {

class TerminationSignals {
 public:
  // Routes the three signals to the recording handler; false (and nothing
  // changed) when the pipe cannot be made. Installing twice is harmless.
  static bool Install();
  // Puts back the dispositions that Install found and forgets any signal
  // received (tests end with this).
  static void Restore();

  // The number of the first signal received since Install, 0 for none.
  static int Received();
  // Readable once a signal has arrived; -1 before Install. It belongs to
  // this class; never close it.
  static int ReadDescriptor();
  // Waits up to `timeout` for a signal; its number, or 0 when none came.
  static int WaitFor(std::chrono::milliseconds timeout);

  // Records `signalNumber` as if it had been delivered, for tests that must
  // not race a real signal against the code under test.
  static void SimulateForTesting(int signalNumber);
};

}  // namespace platform
