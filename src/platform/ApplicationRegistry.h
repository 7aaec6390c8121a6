#pragma once
// Stands in for Launch Services' application database (LSRegisterFSRef and
// the application lookups). Registering an application bundle writes its
// path, identifier, creator and name into a property list inside the system
// root, "/var/db/launch-services-registry.plist"; lookups read it back. A
// bundle registered again has its entry replaced.
//
// Thread-safety: any thread may call; a process-wide mutex orders the
// read-modify-write of the file, and the file is replaced whole.

#include <cstdint>
#include <string>

#include "platform/MacErrors.h"

namespace platform {

class ApplicationRegistry {
 public:
  // Registers the application bundle at the real path `bundlePath` from its
  // Info.plist. kNoErr, kFnfErr when it is not a folder, kIoErr when the
  // registry cannot be written (it is left as it was).
  static OSStatus Register(const std::string& bundlePath);

  // The real path of a registered application that has creator `creator`
  // (0 for any), identifier `bundleID` (empty for any) and bundle name `name`
  // (empty for any), the most recently registered first; at least one of the
  // three must be given. False when none matches.
  static bool Find(uint32_t creator, const std::string& bundleID, const std::string& name,
                   std::string& path);

  // The real path of the registry file.
  static std::string RegistryPath();
};

}  // namespace platform
