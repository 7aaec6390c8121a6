#pragma once
// Stands in for the Mac's process facilities behind fork/execve and kernel event
// queues (kqueue's process-exit filter): starting a child with prepared
// descriptors and identity, waiting for an own child, and waiting for the exit
// of any process. On Linux a process's exit is watched with pidfd_open + poll,
// and own children are reaped with waitpid, retried when a signal interrupts it.
//
// Every child follows one rule: between fork and exec it makes only
// async-signal-safe calls (everything it needs is prepared by the parent,
// because other threads may hold the allocator's or a logger's lock at the
// fork), and it ends with _exit when the exec fails. Descriptors other than
// standard input, output and error are closed at the exec.
//
// Thread-safety: every function may be called from any thread.

#include <sys/types.h>

#include <cstdint>

#include "platform/UniqueFd.h"

namespace platform {

// A pipe whose two ends close on exec. False (with errno set) when none can be made.
bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd);

// The ids a child takes before it runs its program; `flags` is a sum of
// kSetUid, kSetGid, kSetEuid and kSetEgid.
struct ChildIdentity {
  static constexpr uint32_t kSetUid = 1, kSetGid = 2, kSetEuid = 4, kSetEgid = 8;
  uint32_t flags = 0;
  uint32_t uid = 0;
  uint32_t euid = 0;
  uint32_t gid = 0;
  uint32_t egid = 0;
};

// Everything a child needs, prepared before the fork. The pointers must stay
// valid until Spawn returns; nothing is copied or allocated after the fork.
struct SpawnPlan {
  const char* path = nullptr;   // run as given, never searched along PATH
  char* const* argv = nullptr;  // null-terminated
  char* const* envp = nullptr;  // null-terminated; null runs with the caller's environment
  int stdinFd = -1;             // becomes descriptor 0; -1 keeps the caller's
  int stdoutFd = -1;            // becomes descriptor 1; -1 keeps the caller's
  const ChildIdentity* identity = nullptr;  // switched to before the exec when given
  // When the exec fails, the child writes its errno (one int) to this
  // descriptor, which the parent opened close-on-exec: an empty read after the
  // parent closed its copy means the program runs. -1 reports nothing.
  int execErrorFd = -1;
  // A failed exec ends the child with its errno as the exit status in place
  // of kChildSetupFailed.
  bool exitWithExecErrno = false;
};

// The exit code of a child that could not set itself up or run its program.
constexpr int kChildSetupFailed = 71;

// Forks and execs `plan`. Returns the child's id, or -1 (errno set) when no
// process could be made. A child that fails to take its identity, to place its
// descriptors or to exec ends at once with kChildSetupFailed.
pid_t Spawn(const SpawnPlan& plan);

// Starts `plan` as a daemon: a child that forks again and ends, leaving a
// grandchild in a new session, with "/" as its working folder, that runs the
// program (its effective ids set back to the real ones when it is root). The
// intermediate child is reaped before this returns. `plan`'s descriptors,
// identity and exit-status fields are not used; its environment is (null: the
// caller's). Returns the intermediate child's id, or -1 (errno set) when no
// process could be made. When the exec fails, `execErrno` is set to its errno,
// else to 0.
pid_t SpawnDetached(const SpawnPlan& plan, int& execErrno);

// Reaps the caller's own child `pid`, retrying when a signal interrupts the
// wait. True with the wait status in `status`; false (errno set) otherwise.
bool WaitForChild(pid_t pid, int& status);

enum class ExitWait { kEnded, kTimedOut, kCannotWatch };

// Waits until process `pid` (any process, not only a child) has ended, for at
// most `timeoutSeconds` (0 or less: without limit). A process that does not
// exist counts as ended. Does not reap a child that ended.
ExitWait WaitForProcessExit(pid_t pid, long timeoutSeconds);

}  // namespace platform
