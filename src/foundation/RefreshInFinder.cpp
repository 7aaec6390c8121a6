#include "foundation/RefreshInFinder.h"

#include "foundation/FileSystemPath.h"
#include "foundation/MacUtils.h"
#include "platform/MainThreadQueue.h"

namespace {

// Main thread only. The root comes first, so the Finder sees each folder
// before what it holds.
bool RefreshFileSystemPathChain(FileSystemPath const& path) {
  FileSystemPath parent = path.Parent();
  if (parent != path && !RefreshFileSystemPathChain(parent)) return false;
  return MacUtils::RefreshInFinder(path);
}

}  // namespace

bool RefreshInFinder(FileSystemPath const& path) {
  bool refreshed = false;
  try {
    platform::MainThreadQueue::Perform(
        [&] {
          try {
            refreshed = RefreshFileSystemPathChain(path);
          } catch (const std::exception&) {
            refreshed = false;  // a path that cannot be compared is no chain
          }
        },
        true);
  } catch (const std::exception&) {
    return false;
  }
  return refreshed;
}
