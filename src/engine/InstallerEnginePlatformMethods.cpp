#include <exception>
#include <string>

#include "database/VuskFiles.h"
#include "engine/InstallerEngine.h"
#include "engine/UIDriver.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemVolume.h"
#include "foundation/FolderResolver.h"
#include "foundation/LogAppender.h"
#include "foundation/Logger.h"
#include "foundation/NSStringConversion.h"
#include "payload/BrelinConstants.h"
#include "platform/Gestalt.h"
#include "platform/MainBundle.h"
#include "platform/SystemRoot.h"

namespace {

// The main bundle's text for `key` in the default table, empty when it has none.
std::string LocalizedText(std::string const& key) {
  std::string text;
  if (!NSStringToUTF8StdString(platform::MainBundle::LocalizedString(key, ""), text)) return "";
  // A key that the table lacks comes back as itself; the alert then shows
  // the key, which still tells what failed.
  return text;
}

int Refuse(std::shared_ptr<UIDriver> const& driver, std::string const& prefix, int code) {
  if (driver)
    driver->Alert(LocalizedText(prefix + "Title"), LocalizedText(prefix + "Body"),
                  LocalizedText(prefix + "ButtonLabel"));
  return code;
}

bool IsSupportedRootVolume() {
  try {
    FileSystemVolume volume(FileSystemPath(platform::SystemRoot::Resolve("/")));
    bool local = false, writable = false, caseSensitive = true;
    return volume.IsLocal(local) && local && volume.IsWritable(writable) && writable &&
           volume.IsCaseSensitive(caseSensitive) && !caseSensitive;
  } catch (std::exception const&) {
    return false;
  }
}

// Whether the version word of 'sysv' (one hexadecimal digit group per decimal
// number: 0x1046 for 10.4.6) is 10.4.6 or later.
bool IsSupportedSystemVersion(long versionWord) {
  long major = (versionWord >> 8) & 0xFFF;
  long minor = (versionWord >> 4) & 0xF;
  long third = versionWord & 0xF;
  return major > 0x10 || (major == 0x10 && minor > 4) || (major == 0x10 && minor == 4 && third > 5);
}

}  // namespace

int InstallerEngine::InstallerEnginePlatformMethods::ValidateBareMinimumOSRequirements(
    std::shared_ptr<UIDriver> driver) {
  int32_t version = 0;
  if (platform::Gestalt(platform::kGestaltSystemVersion, &version) != platform::kNoErr ||
      !IsSupportedSystemVersion(version))
    return Refuse(driver, "UnsupportedOSAlert", 9);
  if (!IsSupportedRootVolume()) return Refuse(driver, "UnsupportedFileSystemAlert", 10);
  if (vuskVerifyIntegrity() != 0) return Refuse(driver, "InvalidInstallerDatabase", 12);
  return 0;
}

bool InstallerEngine::InstallerEnginePlatformMethods::GetBootstrapperPayloadPath(
    FileSystemPath const& folder, FileSystemPath& out) {
  if (!FileSystemUtils::Exists(folder)) return false;
  out = folder;
  out.AppendUTF8Segment("Bootstrapper.dmg");
  return FileSystemUtils::Exists(out);
}

bool InstallerEngine::InstallerEnginePlatformMethods::GetBootstrapperINSTALLDIR(
    std::string const& name, FileSystemPath& out) {
  // The name becomes one folder below the shared installers folder; one that
  // would climb out of it, or nest, is refused.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return false;
  FileSystemPath folder("/");
  if (!FolderResolver::ExpandPathKey("VeltoCommon", folder)) return false;
  folder.AppendUTF8Segment(BrelinConstants::kBootstrapperSubdirPathComponent);
  folder.AppendUTF8Segment(name);
  out = folder;
  return true;
}

bool InstallerEngine::InstallerEnginePlatformMethods::OptimizeForMedia(
    StringMap const& options, std::shared_ptr<PayloadSessionManager> const& session,
    StringMap const& parameters, Logger* logger) {
  if (logger) logger->AppendToLog(LogAppender::kLogInfo, "Media optimization not necessary on OSX");
  return true;
}
