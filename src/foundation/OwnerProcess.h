#pragma once
// Names that say which process made a leftover: "<pid>-<start time>", where the
// start time (in clock ticks since boot, from /proc) tells a live owner from a
// later process that reused its id. A start-up pass uses it to take over only
// what a dead installer process left.
//
// Threads: any thread.

#include <sys/types.h>

#include <string>

class OwnerProcess {
 public:
  // The leftovers that carry a tag, each "<prefix><tag>.<random>": the backup
  // folders in the cleanup-at-start-up folder and the uninstall scripts being
  // written in the uninstall folder.
  static constexpr char kBackupFolderPrefix[] = ".QIMBackup.";
  static constexpr char kUninstallTemporaryPrefix[] = ".saving.";

  // The tag in `name` after `prefix`; empty when `name` is not of that shape.
  static std::string TagIn(std::string const& name, std::string const& prefix);

  // The tag of the calling process; computed once.
  static std::string const& Tag();

  // The tag of process `pid`; empty when no such process runs.
  static std::string TagOf(pid_t pid);

  // Whether `tag` ("<pid>-<start>") is well formed; `pid` receives its id.
  static bool Parse(std::string const& tag, pid_t& pid);

  // Whether the process that `tag` names still runs (same id, same start).
  static bool IsAlive(std::string const& tag);
};
