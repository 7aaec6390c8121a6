#pragma once
// The words of the proxy file that the installer looks up by name, the
// platform names of its per-platform entries and the third party payload
// types. Compared exactly and case-sensitively: "osx" is not the current
// platform.
//
// Each constant is one object in the whole program; kPlatformCurrent is
// defined after the constant it copies, which orders their initialisation.

#include <string>

namespace PayloadProxyFileConstants {

// InstallerProperties keys.
inline const std::string kPropVeltoCode = "VeltoCode";
inline const std::string kPropProductName = "ProductName";
inline const std::string kPropProductVersion = "ProductVersion";

// Platform names of per-platform entries: the fallback entry, this system's
// name, and the platform whose entries the installer reads.
inline const std::string kPlatformDefault = "Default";
inline const std::string kPlatformOSX = "OSX";
inline const std::string kPlatformCurrent = kPlatformOSX;

// The children of the AddRemoveInfo element, in the order that code walking
// them relies on; also the suffixes of the add/remove information keys.
inline const std::string addRemoveInfoChildren[8] = {
    "DisplayName", "DisplayVersion",     "AboutURL", "UpdatesURL",
    "SupportURL",  "SupportPhoneNumber", "Comments", "EstimatedSize"};

// Third party payloads: the Satisfies family that marks a payload not made
// for this installer, and the two types this system can handle (every other
// type is refused).
inline const std::string kNonNOLTPayloadFamilyName = "NonVeltoPayload";
inline const std::string kThirdPartyTypeCfmApplication = "cfmApplication";
inline const std::string kThirdPartyTypeNOLT1 = "nolt1";

// Which proxy files a payload enumeration accepts.
enum ProxyFileType {
  kEitherProxyFile = 0,  // both kinds; the first match in a folder wins
  kFullProxyFile = 1,    // ".proxy.xml" only
  kMiniProxyFile = 2,    // ".boot.xml" only
};

}  // namespace PayloadProxyFileConstants
