#pragma once
// The version numbers of a "version.plist" property-list file.
//
// Thread-safety: any thread may call.

#include <string>
#include <vector>

class VersionPlist {
 public:
  // Reads the file at `path` (UTF-8). On success `version` holds
  // five numbers: the first three "."-separated components of
  // "CFBundleShortVersionString", then "SourceVersion" and "BuildVersion",
  // each 0 when absent or without a leading integer. False, `version`
  // untouched, when the file cannot be read or is not a dictionary property
  // list; a parse error is written to the system log. Never throws.
  static bool GetVersion(const std::string& path, std::vector<int>& version);
};
