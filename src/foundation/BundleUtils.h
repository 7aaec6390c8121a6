#pragma once
// Opening bundles and finding the application or framework bundle that
// encloses a path. A bundle is the platform's value (platform/Bundle.h),
// owned through the returned pointer.
//
// Thread-safety: any thread may call.

#include <memory>

#include "platform/Bundle.h"

class FileSystemPath;

class BundleUtils {
 public:
  using BundleRef = std::shared_ptr<platform::Bundle>;

  // The bundle of the folder at `path`; null when it is not a folder.
  static BundleRef CreateBundleFromPath(FileSystemPath const& path);

  // The nearest folder above `path` (the path itself is never examined)
  // whose package type is `packageType` ('APPL', 'FMWK', ...) and, when
  // `requireExecutable`, that has its main executable; null when the root is
  // reached without one.
  static BundleRef CreateEnclosingCFBundleOfType(FileSystemPath const& path,
                                                 unsigned long packageType, bool requireExecutable);
};
