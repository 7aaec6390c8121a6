/*
 * Turns a folder key such as "FontsFolder" into the path of a Mac standard folder. ExpandPathKey
 * searches a fixed table for the key, then has MacUtils look up the folder for the entry's domain
 * and folder type.
 */
#include "foundation/FolderResolver.h"

#include "foundation/FileSystemPath.h"
#include "foundation/MacUtils.h"
#include "platform/FolderLookup.h"

namespace {

// Several keys may name one folder: "Common" and "SharedApplicationData" have the same domain and
// type.
struct FolderToken {
  const char* key;
  short domain;
  uint32_t folderType;
};

// Looked up in this order; the first exact match wins.
const FolderToken kTokens[] = {
    {"VeltoCommon", platform::kLocalDomain, platform::kApplicationSupportFolderType},
    {"VeltoProgramFiles", platform::kLocalDomain, platform::kApplicationsFolderType},
    {"Common", platform::kLocalDomain, platform::kApplicationSupportFolderType},
    {"ProgramFiles", platform::kLocalDomain, platform::kApplicationsFolderType},
    {"SharedApplicationData", platform::kLocalDomain, platform::kApplicationSupportFolderType},
    {"SharedDocuments", platform::kLocalDomain, platform::kSharedUserDataFolderType},
    {"Utilities", platform::kLocalDomain, platform::kUtilitiesFolderType},
    {"FontsFolder", platform::kLocalDomain, platform::kFontsFolderType},
    {"Library", platform::kLocalDomain, platform::kDomainLibraryFolderType},
    {"ScriptingAdditions", platform::kLocalDomain, platform::kScriptingAdditionsFolderType},
    {"InternetPlugins", platform::kLocalDomain, platform::kInternetPlugInFolderType},
    {"ColorSyncProfiles", platform::kLocalDomain, platform::kColorSyncProfilesFolderType},
    {"UserInternetPlugins", platform::kUserDomain, platform::kInternetPlugInFolderType},
    {"UserPreferences", platform::kUserDomain, platform::kPreferencesFolderType},
};

}  // namespace

bool FolderResolver::ExpandPathKey(std::string const& key, FileSystemPath& path) {
  for (const auto& token : kTokens) {
    // The comparison is exact, case included, so "library" does not find "Library".
    if (key != token.key) continue;
    std::string folder;
    // A failed lookup ends the search at once; later entries are not tried.
    if (!MacUtils::StdStringFindFolder(token.domain, token.folderType, 1, folder)) return false;
    FileSystemPath found(folder);
    // Only the maker's own common folder lies one level below its standard folder.
    if (key == "VeltoCommon") found.AppendUTF8Segment("Velto");
    // Assigned last, so `path` keeps its old value when the key is unknown, the lookup fails or
    // building the path throws.
    path = found;
    return true;
  }
  return false;
}
