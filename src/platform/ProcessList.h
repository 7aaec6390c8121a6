#pragma once
// Stands in for the Process Manager's walk of the running applications
// (GetNextProcess and ProcessInformationCopyDictionary).
//
// On Linux every process in /proc whose executable the caller may read
// (/proc/<pid>/exe) is listed, in process-id order; kernel threads and other
// users' processes that may not be examined are left out, as the Mac lists
// only what it can describe. A process whose executable lies in an
// application bundle ("<name>.app/Contents/MacOS/<file>") carries the
// bundle's "CFBundleName", as the Mac's dictionary does; any other process has
// none.
//
// Thread-safety: any thread may call; the list is read afresh on every call.

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct RunningProcess {
  int pid = 0;
  std::string executable;                 // the executable's full path
  std::optional<std::string> bundleName;  // "CFBundleName" of its bundle
};

// True with the processes; false when /proc cannot be listed.
bool ListRunningProcesses(std::vector<RunningProcess>& processes);

// The bundle name for an executable path, when it lies in an application
// bundle whose Info.plist holds a "CFBundleName" string. Exposed for tests.
std::optional<std::string> BundleNameForExecutable(const std::string& executable);

}  // namespace platform
