#pragma once
// Stands in for the Mac's "/": the folder that holds the Mac folder layout the
// installer works in ("/Library", "/Applications", "/System", "/Volumes", the
// Mac tools at their Mac paths, and the declarations of facts that Linux cannot
// answer, such as the simulated volumes).
//
// The root comes from the environment variable VELTO_SYSTEM_ROOT, read once on
// first use and taken by its real path (links in it resolved); without it the
// root is "/". "/tmp" is never redirected, and paths
// that payload scripts pass in are used as given: only the fixed Mac paths that
// the system itself names go through Resolve().
//
// Thread-safety: Path() and Resolve() may be called from any thread.
// SetForTesting() must not race with them (tests call it between test cases).

#include <string>
#include <string_view>

namespace platform {

class SystemRoot {
 public:
  // Real path of the system root, without a trailing "/" unless it is "/".
  static std::string Path();

  // Real path of a Mac path below the root: "/Library/X" under root "/r" gives
  // "/r/Library/X". A text that does not begin with "/" is returned unchanged.
  static std::string Resolve(std::string_view macPath);

  // Inverse of Resolve(): the Mac path of a real path inside the root, or the
  // text unchanged when it lies outside.
  static std::string MacPathOf(std::string_view realPath);

  // Points the root at `path` for this process and its children (it also sets
  // VELTO_SYSTEM_ROOT). An empty text goes back to the compiled-in default.
  static void SetForTesting(const std::string& path);
};

}  // namespace platform
