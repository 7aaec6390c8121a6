/*
 * Resolves a domain and folder type to a real path under the system root. A table gives each type
 * its path per domain, and one routine joins that path to a base and, on request, creates the
 * missing levels. The volume functions handle a single folder type: they compare resolved paths to
 * tell the start-up volume from a declared one, then use the same routine. Their `touch` flag
 * separates looking on disk from merely composing the path.
 */
#include "platform/FolderLookup.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/SystemRoot.h"
#include "platform/Volumes.h"

namespace platform {
namespace {

// A null column means the domain has no such folder and leads to kParamErr. An empty string is
// different: in the user column it names the home folder itself.
struct FolderRow {
  uint32_t type;
  const char* local;   // Mac path in the local domain, or null
  const char* user;    // path below the user's home, or null
  const char* system;  // Mac path in the system domain, or null
};

// "@" stands for the per-user temporary folder "private/var/tmp/folders.<uid>".
const FolderRow kFolders[] = {
    {kApplicationSupportFolderType, "/Library/Application Support", "/Library/Application Support",
     "/System/Library/Application Support"},
    {kApplicationsFolderType, "/Applications", "/Applications", nullptr},
    {kSharedUserDataFolderType, "/Users/Shared", nullptr, nullptr},
    {kUtilitiesFolderType, "/Applications/Utilities", "/Applications/Utilities", nullptr},
    {kFontsFolderType, "/Library/Fonts", "/Library/Fonts", "/System/Library/Fonts"},
    {kDomainLibraryFolderType, "/Library", "/Library", "/System/Library"},
    {kScriptingAdditionsFolderType, "/Library/ScriptingAdditions", "/Library/ScriptingAdditions",
     "/System/Library/ScriptingAdditions"},
    {kInternetPlugInFolderType, "/Library/Internet Plug-Ins", "/Library/Internet Plug-Ins",
     "/System/Library/Internet Plug-Ins"},
    {kColorSyncProfilesFolderType, "/Library/ColorSync/Profiles", "/Library/ColorSync/Profiles",
     "/System/Library/ColorSync/Profiles"},
    {kPreferencesFolderType, "/Library/Preferences", "/Library/Preferences",
     "/System/Library/Preferences"},
    {kDesktopFolderType, nullptr, "/Desktop", nullptr},
    {kDomainTopLevelFolderType, "/", "", "/System"},
    {kLogsFolderType, "/Library/Logs", "/Library/Logs", nullptr},
    {kFrameworksFolderType, "/Library/Frameworks", "/Library/Frameworks",
     "/System/Library/Frameworks"},
    {kLaunchDaemonsFolderType, "/Library/LaunchDaemons", nullptr, "/System/Library/LaunchDaemons"},
    {kChewableItemsFolderType, "@/Cleanup At Startup", nullptr, nullptr},
    {kTemporaryFolderType, "@/TemporaryItems", nullptr, nullptr},
};

// MakeFolder compares components with this same text to choose the private mode, so both uses must
// keep coming from here.
std::string PerUserTemporaryLevel() { return "folders." + std::to_string(::geteuid()); }

// The home folder of the effective user as a Mac path.
std::string HomeMacPath() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 when it has no fixed limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
  struct passwd entry, *found = nullptr;
  // A user without an entry gives result 0 with `found` null, so both are tested. pw_dir points
  // into `buffer`; the returned string is a copy that outlives it.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return "/var/root";
}

// realpath allocates its result with malloc, which is why the pointer is released with free. A
// path that does not resolve gives nullopt.
std::optional<std::string> RealPathOf(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// Creates every missing level of `relative` (components separated by "/")
// below the existing folder `base`; the result is the full path.
OSStatus MakeFolder(const std::string& base, const std::string& relative, bool create,
                    std::string& path, bool touch = true) {
  struct stat st;
  // Without `touch` the path is only joined as text: neither the base nor any level is checked,
  // and `create` has no effect.
  if (!touch) {
    path = (base == "/" ? "" : base) + relative;
    return kNoErr;
  }
  // The base has to exist already; `create` applies only to the levels below it.
  if (::stat(base.c_str(), &st) != 0) return OSStatusFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return kErrFSNotAFolder;
  // A base of "/" becomes empty so that adding "/Library" does not give "//Library".
  std::string current = base == "/" ? "" : base;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string component = relative.substr(start, end - start);
    start = end + 1;
    // Leading and doubled slashes give empty components: "/Library/Fonts" splits into "",
    // "Library" and "Fonts". The text "/" adds nothing and yields the base itself.
    if (component.empty()) continue;
    current += "/" + component;
    // stat follows links, so a symbolic link to a folder is accepted as a level.
    if (::stat(current.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return kErrFSNotAFolder;
      continue;
    }
    if (errno != ENOENT) return OSStatusFromErrno(errno);
    // Stops at the first missing level. With `create` set, levels already made stay in place if a
    // later one fails.
    if (!create) return kFnfErr;
    // The per-user temporary level holds other users' nothing: keep it private.
    mode_t mode = component == PerUserTemporaryLevel() ? 0700 : 0755;
    if (::mkdir(current.c_str(), mode) != 0) {
      // Someone else may have made the level since the stat above; it is accepted if it is a
      // folder, and its mode is left alone. A dangling link also arrives here and gives
      // kErrFSNotAFolder.
      if (errno != EEXIST) return OSStatusFromErrno(errno);
      if (::stat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrFSNotAFolder;
      continue;
    }
    // mkdir applied the creation mask; the folder gets the mode it is meant to have.
    if (::chmod(current.c_str(), mode) != 0) return OSStatusFromErrno(errno);
  }
  // `path` is assigned only here, after the last level, so a failure leaves the caller's value as
  // it was.
  path = current.empty() ? "/" : current;
  return kNoErr;
}

// For user id 501, "@/TemporaryItems" becomes "/private/var/tmp/folders.501/TemporaryItems". Text
// without the leading "@" is returned unchanged.
std::string ExpandTemporaryLevel(const char* text) {
  std::string relative = text;
  if (!relative.empty() && relative[0] == '@')
    relative = "/private/var/tmp/" + PerUserTemporaryLevel() + relative.substr(1);
  return relative;
}

}  // namespace

OSStatus FindFolder(short domain, uint32_t folderType, bool create, std::string& path) {
  const FolderRow* row = nullptr;
  // The loop runs to the end, so if a type were listed twice the later row would win.
  for (const auto& candidate : kFolders)
    if (candidate.type == folderType) row = &candidate;
  if (!row) return kParamErr;
  const char* relative = nullptr;
  std::string base = SystemRoot::Path();
  switch (domain) {
    case kLocalDomain:
      relative = row->local;
      break;
    case kSystemDomain:
      relative = row->system;
      break;
    case kUserDomain:
      relative = row->user;
      if (relative) {
        // The home folder lies under the system root like every Mac path.
        std::string home = HomeMacPath();
        // Home "/var/root" with "/Library/Fonts" gives "/var/root/Library/Fonts" below the root.
        // The home counts as part of the relative path, so `create` makes its missing levels too.
        return MakeFolder(base, home + relative, create, path);
      }
      break;
    default:
      // kOnAppropriateDisk and kNetworkDomain end here as well, since the table has no column for
      // them.
      return kParamErr;
  }
  if (!relative) return kParamErr;
  return MakeFolder(base, ExpandTemporaryLevel(relative), create, path);
}

namespace {
OSStatus LookOnVolume(const std::string& volumeRoot, uint32_t folderType, bool create,
                      std::string& path, bool touch) {
  if (folderType != kChewableItemsFolderType) return kParamErr;
  auto root = RealPathOf(volumeRoot);
  auto systemRoot = RealPathOf(SystemRoot::Path());
  // Both roots must exist, even when only the path is wanted, because the comparison needs their
  // resolved forms.
  if (!root || !systemRoot) return kNsvErr;
  if (*root == *systemRoot) {
    // Here the path starts with SystemRoot::Path() as spelled, whereas a declared volume's path
    // starts with its resolved root.
    if (touch) return FindFolder(kLocalDomain, folderType, create, path);
    return MakeFolder(SystemRoot::Path(), ExpandTemporaryLevel("@/Cleanup At Startup"), false, path,
                      false);
  }
  for (const auto& declaration : ReadVolumeDeclarations()) {
    auto declared = RealPathOf(SystemRoot::Resolve(declaration.macPath));
    // A declaration whose folder does not resolve is passed over rather than ending the search.
    if (declared && *declared == *root)
      return MakeFolder(*root,
                        "/.TemporaryItems/" + PerUserTemporaryLevel() + "/Cleanup At Startup",
                        create, path, touch);
  }
  return kNsvErr;
}

}  // namespace

OSStatus FindFolderOnVolume(const std::string& volumeRoot, uint32_t folderType, bool create,
                            std::string& path) {
  return LookOnVolume(volumeRoot, folderType, create, path, true);
}

OSStatus FolderPathOnVolume(const std::string& volumeRoot, uint32_t folderType, std::string& path) {
  // The `false` for `create` is a mere filler, since without `touch` nothing is made.
  return LookOnVolume(volumeRoot, folderType, false, path, false);
}

}  // namespace platform
