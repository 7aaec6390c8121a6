/*
 * Opens bundles, and finds an enclosing one by climbing from a path's parent folder towards the
 * root.
 */
#include "foundation/BundleUtils.h"

#include "foundation/FileSystemPath.h"

BundleUtils::BundleRef BundleUtils::CreateBundleFromPath(FileSystemPath const& path) {
  return platform::Bundle::Open(path.AsNative());
}

BundleUtils::BundleRef BundleUtils::CreateEnclosingCFBundleOfType(FileSystemPath const& path,
                                                                  unsigned long packageType,
                                                                  bool requireExecutable) {
  try {
    FileSystemPath previous = path;
    FileSystemPath folder = path.Parent();
    for (;;) {
      BundleRef result;
      uint32_t type = 0, creator = 0;
      if (platform::Bundle::PackageInfoInDirectory(folder.AsNative(), type, creator) &&
          type == packageType) {
        BundleRef bundle = platform::Bundle::Open(folder.AsNative());
        std::string executable;
        // A folder of the right type that cannot be opened, or lacks a required executable, leaves
        // the result null, and the climb goes on.
        if (bundle && (!requireExecutable || bundle->ExecutablePath(executable))) result = bundle;
      }
      // The walk relies on the root being its own parent: for /A/B/x it tries /A/B, /A, / and /
      // again, where both folders are equal and null is returned.
      if (result || folder == previous) return result;
      previous = folder;
      folder = folder.Parent();
    }
  } catch (const std::exception&) {
    return nullptr;  // a path that cannot be compared ends the walk
  }
}
