#pragma once
// The start-up pass over what killed runs of the installer left behind:
// - backup folders (".QIMBackup.<tag>.*" in the local cleanup-at-start-up
//   folder) hold the only copy of the files such a run deleted or replaced; those
//   of a process that no longer runs are moved, whole, into one root-only
//   "Recovered Items" folder beside them (never deleted), each move logged;
// - uninstall scripts being written (".saving.<tag>.*" in the uninstall folder)
//   by a process that no longer runs are copies that never took their place and
//   are removed.
// Only entries whose name carries a tag (OwnerProcess) are touched: without one
// nothing proves that an entry is the installer's or that its owner is gone.
//
// Threads: call once, before an operation starts.

#include <string>

#include "foundation/LogAppender.h"

class LeftoverSweep {
 public:
  // Both passes; what is found is logged to `log`.
  static void Run(LogAppender& log);

  static constexpr char kRecoveredItems[] = "Recovered Items";

  // Moves the dead runs' backup folders in `cleanupFolder`; the number moved.
  static unsigned RecoverBackups(std::string const& cleanupFolder, LogAppender& log);
  // Removes the dead runs' temporaries in `uninstallFolder`; the number removed.
  static unsigned RemoveScriptTemporaries(std::string const& uninstallFolder, LogAppender& log);
};
