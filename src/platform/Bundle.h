#pragma once
// Stands in for CoreFoundation bundles (CFBundleCreate, the Info.plist
// lookups, CFBundleGetPackageInfoInDirectory and the executable URLs).
//
// A bundle is a folder. An application or plug-in keeps its information in
// "Contents/Info.plist" and its executables in "Contents/MacOS"; a framework,
// which has no "Contents" folder, keeps it in "Resources/Info.plist" and its
// executable in the bundle folder itself (through "Versions/Current" links).
// The Info.plist is read when the bundle is opened.
//
// Thread-safety: a bundle is an immutable value once opened; any thread may
// open and read bundles.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/PropertyList.h"

namespace platform {

class Bundle {
 public:
  // A bundle for the folder at `path` (real path), null when it is not a
  // folder. A folder without an Info.plist is a bundle with no information,
  // as on the Mac. The caller owns the result.
  static std::shared_ptr<Bundle> Open(const std::string& path);

  // The package type and creator of the folder at `path`: "CFBundlePackageType"
  // and "CFBundleSignature" of its Info.plist, else the type that the folder's
  // extension implies (".app" 'APPL', ".framework" 'FMWK', ".bundle" and
  // ".plugin" 'BNDL'), the creator then '????'. False when neither tells.
  static bool PackageInfoInDirectory(const std::string& path, uint32_t& type, uint32_t& creator);

  const std::string& Path() const { return path_; }
  // The Info.plist's root dictionary; an empty one when there is none.
  const PlistValue& InfoDictionary() const { return info_; }
  // The value of `key` in the Info.plist, or null.
  const PlistValue* ValueForInfoDictionaryKey(const std::string& key) const;
  // "CFBundleIdentifier", empty when absent or not a string.
  std::string Identifier() const;
  // The path of the main executable ("CFBundleExecutable"); false when the
  // bundle names none or it is not an executable regular file.
  bool ExecutablePath(std::string& path) const;
  // The path of the executable `name` beside the main one; false when there
  // is no such executable regular file.
  bool AuxiliaryExecutablePath(const std::string& name, std::string& path) const;

 private:
  Bundle(std::string path, std::string executableFolder, PlistValue info);

  std::string path_;
  std::string executableFolder_;
  PlistValue info_;
};

}  // namespace platform
