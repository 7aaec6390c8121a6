#pragma once
// The web browsers installed on the machine, each with the folder where it
// looks for component type libraries ("XPT") and the folder where it looks
// for plug-ins. Safari stands for the local Internet Plug-Ins folder (both
// folders); Netscape and Mozilla, when found, have the "Components" folder
// inside their application bundle and the same plug-ins folder.
//
// Applications are found as Launch Services finds them: among the registered
// applications (platform/ApplicationRegistry.h) and the application bundles
// of the local Applications folder, by their creator code first and then by
// their file name.
//
// Threads: any thread; every call looks afresh.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/FileSystemPath.h"

class BrowserAccessor {
 public:
  // Orders paths by their bytes.
  struct FileSystemPathSetLess {
    bool operator()(FileSystemPath const& a, FileSystemPath const& b) const {
      return a.AsNative() < b.AsNative();
    }
  };
  using PathSet = std::set<FileSystemPath, FileSystemPathSetLess>;
  using BrowserList = std::vector<std::shared_ptr<BrowserAccessor>>;

  virtual ~BrowserAccessor() = default;
  // Empty when the browser has no such folder.
  virtual std::shared_ptr<FileSystemPath> GetXPTDirectory() const = 0;
  virtual std::shared_ptr<FileSystemPath> GetPluginDirectory() const = 0;

  // Safari (when its plug-ins folder can be found or made), Netscape and
  // Mozilla (when installed), in that order.
  static BrowserList GetAllBrowsers();
  // Clears both sets and fills them from every browser; a folder shared by
  // several browsers is held once.
  static void GetBrowserPaths(PathSet& xptFolders, PathSet& pluginFolders);
};

class SimpleBrowserAccessor : public BrowserAccessor {
 public:
  // Keeps a copy of each folder given; a null pointer leaves it empty.
  SimpleBrowserAccessor(FileSystemPath* xptFolder, FileSystemPath* pluginFolder);
  std::shared_ptr<FileSystemPath> GetXPTDirectory() const override { return xpt_; }
  std::shared_ptr<FileSystemPath> GetPluginDirectory() const override { return plugin_; }

 private:
  std::shared_ptr<FileSystemPath> xpt_;
  std::shared_ptr<FileSystemPath> plugin_;
};
