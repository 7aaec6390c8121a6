/*
 * Finds installed browsers and reports the folders each one reads component type libraries and
 * plug-ins from. GetBrowserPaths walks the list that GetAllBrowsers builds and merges the folders
 * into two sets. Behind that list, an application is located through the registry or a scan of
 * bundles, and its path is then turned into an accessor holding its own copies of the folder
 * paths. Nothing is cached, so each call repeats the lookups.
 */
#include "actions/BrowserAccessor.h"

#include <cstdint>

#include "foundation/FileSystemUtils.h"
#include "foundation/MacUtils.h"
#include "platform/ApplicationRegistry.h"
#include "platform/Bundle.h"
#include "platform/FolderLookup.h"
#include "platform/FourCharCode.h"

namespace {

// A failed query counts as "no folder", so callers simply pass over a path that cannot be
// examined.
bool IsFolder(FileSystemPath const& path) {
  bool folder = false;
  return FileSystemUtils::IsDirectory(path, folder) && folder;
}

// The size test must come first, because the subtraction is unsigned: for "app" and ".app" it
// would wrap around instead of giving -1.
bool EndsWith(std::string const& text, std::string const& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The application bundles of the local Applications folder and of its
// folders that are not bundles themselves (such as "Utilities").
std::vector<FileSystemPath> InstalledApplications() {
  std::vector<FileSystemPath> applications;
  std::string folder;
  if (!MacUtils::StdStringFindFolder(platform::kLocalDomain, platform::kApplicationsFolderType, 0,
                                     folder))
    return applications;
  std::vector<FileSystemPath> children;
  FileSystemUtils::ChildrenForDirectory(FileSystemPath(folder), children);
  for (auto const& child : children) {
    if (!IsFolder(child)) continue;
    if (EndsWith(child.AsNative(), ".app")) {
      applications.push_back(child);
      continue;
    }
    // The scan ends one level down: "Utilities/X.app" is found, but "Utilities/More/X.app" is not,
    // since `inner` is filtered for bundles and never descended into.
    std::vector<FileSystemPath> inner;
    FileSystemUtils::ChildrenForDirectory(child, inner);
    for (auto const& item : inner)
      if (EndsWith(item.AsNative(), ".app") && IsFolder(item)) applications.push_back(item);
  }
  return applications;
}

// Tries three sources in turn: the registry, the creator code stored in each scanned bundle, then
// the bundle's file name. Gives null when none matches; a null `name` leaves out the last step.
std::shared_ptr<FileSystemPath> LocateAppWithLaunchServices(uint32_t creator, char const* bundleID,
                                                            char const* name) {
  std::string registered;
  // A registered path that is not a folder at this moment is not trusted; the search then goes on
  // with the scan.
  if (platform::ApplicationRegistry::Find(creator, bundleID ? bundleID : "", "", registered) &&
      IsFolder(FileSystemPath(registered)))
    return std::make_shared<FileSystemPath>(registered);
  std::vector<FileSystemPath> applications = InstalledApplications();
  // This pass covers all the bundles before any name is compared, so a renamed application with
  // the right creator code wins over one that merely has the expected name.
  for (auto const& application : applications) {
    uint32_t type = 0, signature = 0;
    if (platform::Bundle::PackageInfoInDirectory(application.AsNative(), type, signature) &&
        signature == creator)
      return std::make_shared<FileSystemPath>(application);
  }
  if (name) {
    for (auto const& application : applications)
      if (application.NameAsUTF8String() == name)
        return std::make_shared<FileSystemPath>(application);
  }
  return nullptr;
}

std::shared_ptr<FileSystemPath> InternetPlugInsFolder() {
  std::string folder;
  // The 1 asks for the folder to be made when it is missing, unlike the 0 in
  // InstalledApplications, which only looks.
  if (!MacUtils::StdStringFindFolder(platform::kLocalDomain, platform::kInternetPlugInFolderType, 1,
                                     folder))
    return nullptr;
  return std::make_shared<FileSystemPath>(folder);
}

std::shared_ptr<BrowserAccessor> MakeSafariBrowserAccessor() {
  std::shared_ptr<FileSystemPath> plugins = InternetPlugInsFolder();
  if (!plugins) return nullptr;
  // The same pointer serves for both folders; the constructor copies what it points to, so nothing
  // refers to `plugins` after the return.
  return std::make_shared<SimpleBrowserAccessor>(plugins.get(), plugins.get());
}

std::shared_ptr<BrowserAccessor> MakeNetscapeFamilyAccessorForPath(
    FileSystemPath const& application) {
  // AppendUTF8Segment changes the path in place, hence the copy. "/Applications/Mozilla.app"
  // becomes "/Applications/Mozilla.app/Contents/MacOS/Components"; whether that folder exists is
  // not checked here.
  FileSystemPath components = application;
  components.AppendUTF8Segment("Contents")
      .AppendUTF8Segment("MacOS")
      .AppendUTF8Segment("Components");
  std::shared_ptr<FileSystemPath> plugins = InternetPlugInsFolder();
  // When the plug-ins folder was not found, `plugins.get()` is null and the accessor is still
  // made, only without a plug-in folder. Safari is left out of the list in that case.
  return std::make_shared<SimpleBrowserAccessor>(&components, plugins.get());
}

// Collects the folders of each browser it is applied to.
struct BrowserPathCollecter {
  BrowserAccessor::PathSet& xptFolders;
  BrowserAccessor::PathSet& pluginFolders;
  void operator()(std::shared_ptr<BrowserAccessor> const& browser) const {
    if (!browser) return;
    if (auto xpt = browser->GetXPTDirectory()) xptFolders.insert(*xpt);
    if (auto plugin = browser->GetPluginDirectory()) pluginFolders.insert(*plugin);
  }
};

}  // namespace

SimpleBrowserAccessor::SimpleBrowserAccessor(FileSystemPath* xptFolder,
                                             FileSystemPath* pluginFolder) {
  if (xptFolder) xpt_ = std::make_shared<FileSystemPath>(*xptFolder);
  if (pluginFolder) plugin_ = std::make_shared<FileSystemPath>(*pluginFolder);
}

BrowserAccessor::BrowserList BrowserAccessor::GetAllBrowsers() {
  BrowserList browsers;
  if (auto safari = MakeSafariBrowserAccessor()) browsers.push_back(safari);
  if (auto netscape =
          LocateAppWithLaunchServices(platform::FourCharCode("MOSS"), nullptr, "Netscape.app"))
    browsers.push_back(MakeNetscapeFamilyAccessorForPath(*netscape));
  if (auto mozilla =
          LocateAppWithLaunchServices(platform::FourCharCode("MOZZ"), nullptr, "Mozilla.app"))
    browsers.push_back(MakeNetscapeFamilyAccessorForPath(*mozilla));
  return browsers;
}

void BrowserAccessor::GetBrowserPaths(PathSet& xptFolders, PathSet& pluginFolders) {
  xptFolders.clear();
  pluginFolders.clear();
  BrowserPathCollecter collect{xptFolders, pluginFolders};
  // With Safari and Mozilla both present, the plug-in set ends with one path, the shared folder,
  // while the XPT set ends with two: that same folder from Safari and Mozilla's "Components".
  for (auto const& browser : GetAllBrowsers()) collect(browser);
}
