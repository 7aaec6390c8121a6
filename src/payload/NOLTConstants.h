#pragma once
// Installer-wide keys: session and payload properties, command-line options,
// the installed-products database's bookkeeping keys and third party
// defaults. These texts are stored in the databases, exchanged with pages and
// written into property maps, so every character is part of a format:
// compare them exactly and case-sensitively, and never change one.
//
// Each constant is one object in the whole program (an inline variable).
// A constant built from another is defined after it in this header, which
// orders their initialisation in every unit that includes it. No start-up
// initialiser elsewhere may read these before main.

#include <set>
#include <string>

namespace NOLTConstants {

// Session and payload property keys.
inline const std::string kPropSessionID = "sessionID";
inline const std::string kPropMostRecentManipulatingSession = "mostRecentSessionID";
inline const std::string kPropInstallLanguage = "installLanguage";
inline const std::string kPropDefaultLanguage = "defaultLanguage";
inline const std::string kPropCollectionPropertiesSet = "_collectionPropertiesSet_";
inline const std::string kPropSetupVersion = "setupVersion";
inline const std::string kPropRecordOption = "record";
inline const std::string kPropRemoveUserPrefs = "removeUserPrefs";
inline const std::string kPropMediaType = "mediaType";
inline const std::string kPropMediaVolumeIndex = "mediaVolumeIndex";
inline const std::string kPropMediaPath = "mediaPath";
inline const std::string kPropMediaName = "mediaName";
inline const std::string kPropDriverPayloadCode = "driverVeltoCode";
inline const std::string kPropVeltoSetupFlag = "VELTO_SETUP";
inline const std::string kValueVeltoSetupFlag = "1";
inline const std::string kPropSourcePath = "installSourcePath";
inline const std::string kPropExitWorkflow = "ExitWorkflow";
inline const std::string kPropOptimizeMedia = "mediaOptimize";
inline const std::string kPropConfiguringBootstrapper = "ConfiguringBootstrapper";
// Prefix of the eight add/remove information keys: followed directly, with no
// separator, by a name of PayloadProxyFileConstants::addRemoveInfoChildren.
inline const std::string kPropAddRemoveInfo = "AddRemoveInfo";

// Installed-products database keys. The prefix is the namespace tag of the
// installer's own bookkeeping keys; it already ends with a full stop.
inline const std::string kVUSKDataPropertyPrefix = "VUSK_B21F1D23_47FB_43F0_A0D1_DEE564CD4189.";
inline const std::string kVUSKPropCommitCollectionData =
    kVUSKDataPropertyPrefix + "BootstrapperPackage";
inline const std::string kVUSKPropINSTALLDIR = "INSTALLDIR";
inline const std::string kVUSKPropStartMenuSubFolder = "StartMenuSubFolder";
inline const std::string kVUSKPropPayloadBuildIdentifier = "Created";
inline const std::string kVUSKPropQRNConfigPath = "QRNConfigPath";
inline const std::string kVUSKPropQRNConfigOverridePath = "QRNConfigOverridePath";
inline const std::string kQRNConfigOverrideSuffix = ".override";

// Third party payloads: defaults when the proxy file's Arguments element
// gives none, and the keys substituted into their arguments.
inline const std::string kThirdPartyDefaultArgPrefix = "";
inline const std::string kThirdPartyDefaultArgDelimiter = " ";
inline const std::string kPropThirdPartyPayloadDir = "payloadDir";
inline const std::string kPropThirdPartyPayloadPath = "payloadPath";

// Extension of a payload's disk image beside its proxy file.
inline const std::string kPlatformPayloadExtension = ".dmg";

// Seconds between two polls of the install thread while a script waits for
// an operation.
inline constexpr unsigned int kSilentMessagePollInterval = 2;

// Each of these builds a new set on every call; the caller owns it. Any
// thread may call them. Iteration is in byte-wise ascending order.

// The properties that a later session may still change for an installed
// payload: only kPropRemoveUserPrefs.
std::set<std::string> GetMutableSessionOrPayloadProperties();

// The properties that travel with a payload (27 names): a property is written
// into a payload's record, reloaded on repair or removal, or saved in a
// deployment file only when its name is here.
std::set<std::string> GetWhitelistPayloadProperties();

// The 20 directory-token names that a page may ask to resolve into folders.
std::set<std::string> GetAllSupportedDirectoryTokens();

// The 48 language codes (language, underscore, region) the installer may run in.
std::set<std::string> GetAllSupportedLanguages();

}  // namespace NOLTConstants
