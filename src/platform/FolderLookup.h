#pragma once
// Stands in for the Mac's standard-folder lookup (FSFindFolder and
// FSRefMakePath): a domain and a four-character folder type give a folder path.
//
// On Linux the folders are laid out as on a Mac, inside the system root
// (SystemRoot.h): the local domain is "<root>/Library/..." and
// "<root>/Applications", the system domain "<root>/System/Library/...", and
// the user domain "<home>/Library/..." with the home folder of the effective
// user (from the password database, "/var/root" when it has none) taken under
// the system root. The cleanup-at-start-up folder ('flnt') of the start-up
// volume is "<root>/private/var/tmp/folders.<uid>/Cleanup At Startup"; a
// simulated volume inside the root keeps its own under
// "<volume>/.TemporaryItems/folders.<uid>/Cleanup At Startup". Nothing on
// Linux empties these folders at start-up.
//
// A missing folder is created (with every missing level, mode 0755; the
// per-user "folders.<uid>" level 0700) only when the create flag is set.
//
// Thread-safety: any thread may call these functions.

#include <cstdint>
#include <string>

#include "platform/FourCharCode.h"
#include "platform/MacErrors.h"

namespace platform {

// Folder domains, numbered as the Mac numbers them.
inline constexpr short kOnAppropriateDisk = -32767;
inline constexpr short kSystemDomain = -32766;
inline constexpr short kLocalDomain = -32765;
inline constexpr short kNetworkDomain = -32764;
inline constexpr short kUserDomain = -32763;

// Folder types.
inline constexpr uint32_t kApplicationSupportFolderType = FourCharCode("asup");
inline constexpr uint32_t kApplicationsFolderType = FourCharCode("apps");
inline constexpr uint32_t kSharedUserDataFolderType = FourCharCode("sdat");
inline constexpr uint32_t kUtilitiesFolderType = FourCharCode('u', 't', 'i', '\xC4');
inline constexpr uint32_t kFontsFolderType = FourCharCode("font");
inline constexpr uint32_t kDomainLibraryFolderType = FourCharCode("dlib");
inline constexpr uint32_t kScriptingAdditionsFolderType = FourCharCode('\xC4', 's', 'c', 'r');
inline constexpr uint32_t kInternetPlugInFolderType = FourCharCode('\xC4', 'n', 'e', 't');
inline constexpr uint32_t kColorSyncProfilesFolderType = FourCharCode("prof");
inline constexpr uint32_t kPreferencesFolderType = FourCharCode("pref");
inline constexpr uint32_t kDesktopFolderType = FourCharCode("desk");
inline constexpr uint32_t kDomainTopLevelFolderType = FourCharCode("dtop");
inline constexpr uint32_t kLogsFolderType = FourCharCode("logs");
inline constexpr uint32_t kFrameworksFolderType = FourCharCode("fram");
inline constexpr uint32_t kLaunchDaemonsFolderType = FourCharCode("daem");
inline constexpr uint32_t kChewableItemsFolderType = FourCharCode("flnt");
inline constexpr uint32_t kTemporaryFolderType = FourCharCode("temp");

// The real path of the folder of `folderType` in `domain`. Returns kNoErr and
// sets `path`; kFnfErr when the folder is missing and `create` is false, or a
// File Manager result from the errno of a failed creation; kParamErr for a
// domain or type that the domain does not have. `path` is untouched on failure.
OSStatus FindFolder(short domain, uint32_t folderType, bool create, std::string& path);

// The same for the cleanup-at-start-up folder of the volume whose root (its
// real path, as FileSystemVolume gives it) is `volumeRoot`. Only the start-up
// volume (the system root) and simulated volumes inside it have one; any other
// volume gives kNsvErr, and any other folder type kParamErr.
OSStatus FindFolderOnVolume(const std::string& volumeRoot, uint32_t folderType, bool create,
                            std::string& path);

// Where FindFolderOnVolume would find the folder, without looking at or making
// any level below the volume root: for callers that walk and make the levels
// themselves without following a link.
OSStatus FolderPathOnVolume(const std::string& volumeRoot, uint32_t folderType, std::string& path);

}  // namespace platform
