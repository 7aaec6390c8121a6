#pragma once
// Stands in for the Finder's update events ('fndr'/'fupd' Apple events). There
// is no Finder on Linux, so a refresh request is recorded instead: one line
// per request, the item's Mac path, appended to "/var/log/finder-refreshes.log"
// inside the system root. Tests and tools read it back.
//
// Thread-safety: any thread may record; each line is appended whole. Callers
// that must refresh on the main thread do so themselves (RefreshInFinder).

#include <string>
#include <vector>

namespace platform {

class FinderRefreshLog {
 public:
  // Records a refresh of the item at the real path `path`; false when the
  // record cannot be written.
  static bool Record(const std::string& path);

  // The Mac paths recorded so far, oldest first.
  static std::vector<std::string> Recorded();

  // The real path of the record file.
  static std::string LogPath();
};

}  // namespace platform
