#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace platform {
namespace {

// Runs in the child between fork and exec: async-signal-safe calls only.
bool TakeIdentity(const ChildIdentity& id) {
  if (::geteuid() != 0) return true;
  if (id.flags & ChildIdentity::kSetGid) {
    gid_t remembered = ::getegid();
    if (::setgid(id.gid) != 0) return false;
    if (::setegid(remembered) != 0) return false;
  }
  if ((id.flags & ChildIdentity::kSetEgid) && ::setegid(id.egid) != 0) return false;
  if ((id.flags & ChildIdentity::kSetUid) && ::setuid(id.uid) != 0) return false;
  if ((id.flags & ChildIdentity::kSetEuid) && ::geteuid() == 0 && ::seteuid(id.euid) != 0)
    return false;
  return true;
}

// Runs in the child: makes `fd` the descriptor `target`, open across the exec.
bool PlaceDescriptor(int fd, int target) {
  if (fd < 0) return true;
  if (fd == target) {
    // Already in place, but it was opened close-on-exec.
    int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
  }
  while (::dup2(fd, target) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Runs in the child: the exec of `plan`, which returns only on failure.
void Exec(const SpawnPlan& plan) {
  if (plan.envp)
    ::execve(plan.path, plan.argv, plan.envp);
  else
    ::execv(plan.path, plan.argv);
}

// Runs in the child: hands the exec's errno to the parent, when it listens.
void ReportExecFailure(int fd, int failure) {
  if (fd < 0) return;
  ssize_t written;
  do {
    written = ::write(fd, &failure, sizeof failure);
  } while (written < 0 && errno == EINTR);
}

}  // namespace

bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd.Reset(ends[0]);
  writeEnd.Reset(ends[1]);
  return true;
}

pid_t Spawn(const SpawnPlan& plan) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;

  // The child. An output descriptor that sits at 0 would be overwritten by the
  // input's copy, so it moves out of the way first.
  int stdoutFd = plan.stdoutFd;
  if (stdoutFd == 0 && plan.stdinFd != 0) {
    stdoutFd = ::fcntl(stdoutFd, F_DUPFD_CLOEXEC, 3);
    if (stdoutFd < 0) ::_exit(kChildSetupFailed);
  }
  if (plan.identity && !TakeIdentity(*plan.identity)) ::_exit(kChildSetupFailed);
  if (!PlaceDescriptor(plan.stdinFd, 0) || !PlaceDescriptor(stdoutFd, 1))
    ::_exit(kChildSetupFailed);
  // Descriptors that some library opened without close-on-exec must not reach
  // the program either. Kernels without close_range leave them as they are.
  ::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC);
  Exec(plan);
  int failure = errno;
  ReportExecFailure(plan.execErrorFd, failure);
  ::_exit(plan.exitWithExecErrno ? failure : kChildSetupFailed);
}

pid_t SpawnDetached(const SpawnPlan& plan, int& execErrno) {
  execErrno = 0;
  UniqueFd reportRead, reportWrite;
  if (!MakePipe(reportRead, reportWrite)) return -1;
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The intermediate child: async-signal-safe calls only, _Fork included.
    pid_t daemonPid = ::_Fork();
    if (daemonPid < 0) {
      ReportExecFailure(reportWrite.Get(), errno);
      ::_exit(kChildSetupFailed);
    }
    if (daemonPid > 0) ::_exit(0);
    ::setsid();
    if (::chdir("/") != 0) {
      // The program still runs; only its working folder is not "/".
    }
    if (::geteuid() == 0) {
      if (::setegid(::getgid()) != 0 || ::seteuid(::getuid()) != 0) {
        ReportExecFailure(reportWrite.Get(), errno);
        ::_exit(kChildSetupFailed);
      }
    }
    ::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC);
    Exec(plan);
    int failure = errno;
    ReportExecFailure(reportWrite.Get(), failure);
    ::_exit(failure);
  }
  reportWrite.Reset();
  int status = 0;
  WaitForChild(pid, status);
  // The daemon's exec closes the write end; a failure sends its errno first.
  int reported = 0;
  ssize_t got;
  do {
    got = ::read(reportRead.Get(), &reported, sizeof reported);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof reported)) execErrno = reported;
  return pid;
}

bool WaitForChild(pid_t pid, int& status) {
  for (;;) {
    int raw = 0;
    pid_t got = ::waitpid(pid, &raw, 0);
    if (got == pid) {
      status = raw;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

ExitWait WaitForProcessExit(pid_t pid, long timeoutSeconds) {
  if (pid <= 0) return ExitWait::kCannotWatch;
  // Called directly: the C library header of this call lacks C linkage for C++.
  UniqueFd watch(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!watch) return errno == ESRCH ? ExitWait::kEnded : ExitWait::kCannotWatch;

  using Clock = std::chrono::steady_clock;
  const bool limited = timeoutSeconds > 0;
  const auto deadline =
      limited ? Clock::now() + std::chrono::seconds(timeoutSeconds) : Clock::time_point::max();
  for (;;) {
    int waitMs = -1;
    if (limited) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return ExitWait::kTimedOut;
      waitMs = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    struct pollfd entry = {watch.Get(), POLLIN, 0};
    int ready = ::poll(&entry, 1, waitMs);
    if (ready > 0) return ExitWait::kEnded;
    if (ready == 0) {
      if (limited && Clock::now() >= deadline) return ExitWait::kTimedOut;
      continue;
    }
    if (errno != EINTR) return ExitWait::kCannotWatch;
  }
}

}  // namespace platform
