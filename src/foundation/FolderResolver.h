#pragma once
// The folder tokens that installer data and scripts use in place of machine-
// specific folders ("VeltoCommon", "UserPreferences", ...).
//
// Thread-safety: any thread may call.

#include <string>

class FileSystemPath;

class FolderResolver {
 public:
  // The folder of `key` (compared exactly), created when missing. False, with
  // `path` untouched, for an unknown key or a folder that cannot be found.
  //   VeltoCommon          local Application Support + "/Velto"
  //   VeltoProgramFiles    local Applications
  //   Common               local Application Support
  //   ProgramFiles         local Applications
  //   SharedApplicationData local Application Support
  //   SharedDocuments      the shared user data folder (Users/Shared)
  //   Utilities            local Applications/Utilities
  //   FontsFolder          local Library/Fonts
  //   Library              local Library
  //   ScriptingAdditions   local Library/ScriptingAdditions
  //   InternetPlugins      local Library/Internet Plug-Ins
  //   ColorSyncProfiles    local Library/ColorSync/Profiles
  //   UserInternetPlugins  the user's Library/Internet Plug-Ins
  //   UserPreferences      the user's Library/Preferences
  static bool ExpandPathKey(std::string const& key, FileSystemPath& path);
};
