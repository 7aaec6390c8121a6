/*
 * Turns SIGTERM, SIGINT and SIGHUP into a number that ordinary code can read and a pipe that poll
 * can wait on. The handler stores the number first and writes the byte second, so whoever wakes on
 * the pipe finds the number set. The pipe is made once and outlives Restore, which drains it for
 * the next Install.
 */
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace platform {
namespace {

int const kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Lock-free, so the handler may store into it.
std::atomic<int> gReceived{0};
static_assert(std::atomic<int>::is_always_lock_free);
int gPipe[2] = {-1, -1};
struct sigaction gPrevious[3];
bool gInstalled = false;

void Record(int signalNumber) {
  int expected = 0;
  // Only the change from 0 succeeds, so SIGINT followed by SIGTERM leaves SIGINT recorded.
  gReceived.compare_exchange_strong(expected, signalNumber);
  // The write may change errno under the code that the signal interrupted, so the old value is put
  // back.
  int saved = errno;
  if (gPipe[1] >= 0) {
    char byte = 1;
    // A full pipe already says that a signal came.
    [[maybe_unused]] ssize_t written = ::write(gPipe[1], &byte, 1);
  }
  errno = saved;
}

void Handler(int signalNumber) { Record(signalNumber); }

bool MakePipe() {
  if (gPipe[0] >= 0) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  gPipe[0] = fds[0];
  gPipe[1] = fds[1];
  return true;
}

}  // namespace

bool TerminationSignals::Install() {
  if (gInstalled) return true;
  if (!MakePipe()) return false;
  struct sigaction action {};
  action.sa_handler = &Handler;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kSignals) sigaddset(&action.sa_mask, signalNumber);
  // Slow calls resume: the main thread notices the signal at its next wait.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
  gInstalled = true;
  return true;
}

void TerminationSignals::Restore() {
  if (gInstalled) {
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    gInstalled = false;
  }
  gReceived.store(0);
  if (gPipe[0] >= 0) {
    char buffer[64];
    // The read end is non-blocking, so an empty pipe ends the loop instead of hanging it.
    while (::read(gPipe[0], buffer, sizeof buffer) > 0) {
    }
  }
}

int TerminationSignals::Received() { return gReceived.load(); }

int TerminationSignals::ReadDescriptor() { return gPipe[0]; }

int TerminationSignals::WaitFor(std::chrono::milliseconds timeout) {
  if (int received = Received()) return received;
  if (gPipe[0] < 0) return 0;
  struct pollfd watch {};
  watch.fd = gPipe[0];
  watch.events = POLLIN;
  // poll takes an int and waits without limit on a negative one, so long timeouts are capped here
  // and a negative value is passed as 0.
  int millis = timeout.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(timeout.count());
  ::poll(&watch, 1, millis < 0 ? 0 : millis);
  return Received();
}

void TerminationSignals::SimulateForTesting(int signalNumber) {
  MakePipe();
  Record(signalNumber);
}

}  // namespace platform
