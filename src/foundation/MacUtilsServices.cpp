// The property-list, package and Finder members of MacUtils.

#include <sys/stat.h>

#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtilsMac.h"
#include "foundation/MacUtils.h"
#include "platform/Bundle.h"
#include "platform/FinderRefreshLog.h"
#include "platform/PropertyList.h"

namespace {

// Paths with a zero byte inside would name a shorter path to the system.
bool Usable(std::string const& path) {
  // Only the exception matters here; the converted text is dropped. The conversion stops at the
  // first zero byte, so the search below is what rejects a path holding one. Bad UTF-8 before that
  // byte throws instead of returning false.
  MacUtils::UTF8StdStringCreateCFStringRef(path);  // throws for text that is not UTF-8
  return !path.empty() && path.find('\0') == std::string::npos;
}

bool Exists(std::string const& path) {
  // stat follows symbolic links, so a link whose target is gone counts as missing.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool MacUtils::ReadPropertyListFile(std::string const& path, platform::PlistValue& root) {
  if (!Usable(path)) return false;
  // The parser's error text ends here; callers learn only success or failure.
  std::string error;
  return platform::PropertyList::ReadFile(path, root, error);
}

bool MacUtils::WritePropertyListFile(std::string const& path, platform::PlistValue const& root) {
  if (!Usable(path)) return false;
  std::string error;
  return platform::PropertyList::WriteXmlFile(path, root, error);
}

bool MacUtils::GetPackageInfo(FileSystemPath const& path, unsigned long& packageType,
                              unsigned long& creator) {
  // The lookup fills 32-bit locals, while the caller's variables are unsigned long and may be
  // wider. They are assigned only after success.
  uint32_t type = 0, sign = 0;
  if (!platform::Bundle::PackageInfoInDirectory(path.AsNative(), type, sign)) return false;
  packageType = type;
  creator = sign;
  return true;
}

bool MacUtils::RefreshInFinder(FileSystemPath const& item) {
  if (!Exists(item.AsNative())) return false;
  return platform::FinderRefreshLog::Record(item.AsNative());
}

short MacUtils::CreateAliasWithFinder(FileSystemPath const& target, FileSystemPath const& folder,
                                      std::string const& name) {
  constexpr short kFnfErr = -43, kDirNFErr = -120, kDupFNErr = -48, kIoErr = -36;
  struct stat st;
  // The target is tested before the folder, so when both are missing the result is -43, not -120.
  if (::stat(target.AsNative().c_str(), &st) != 0) return kFnfErr;
  if (::stat(folder.AsNative().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDirNFErr;
  try {
    // The name must be a single path component; a slash or a dot name would lead to a place other
    // than a new entry in the folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      return kIoErr;
    FileSystemPath alias = folder;
    alias.AppendUTF8Segment(name);
    // lstat looks at the entry itself, so even a dangling symbolic link makes the name taken.
    if (::lstat(alias.AsNative().c_str(), &st) == 0) return kDupFNErr;
    return FileSystemUtilsMac::CreateMacAlias(FileSystemPath(alias.AsUTF8String()), target, nullptr)
               ? 0
               : kIoErr;
  } catch (const std::exception&) {
    // Exceptions from building the paths or making the alias become -36, as the caller expects a
    // result code.
    return kIoErr;
  }
}
