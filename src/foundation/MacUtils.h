#pragma once
// Crossings between the system's UTF-8 std::string text and the platform's
// strings, and the standard-folder lookup.
//
// The platform's string type is UTF-16 text held by value (std::u16string), in
// place of a reference-counted string object: nothing is released by callers.
// The conversion names and their failure messages are those callers know.
//
// Thread-safety: all members may be called from any thread.

#include <cstdint>
#include <string>
#include <vector>

class MacUtils {
 public:
  // The text up to its first zero byte as UTF-16. Throws std::runtime_error
  // "Unable to convert std::string to CFString." for text that is not UTF-8.
  static std::u16string UTF8StdStringCreateCFStringRef(std::string const& text);

  // UTF-16 to UTF-8, zero units inside included. Throws std::runtime_error
  // "Unable to get length of CFStringRef in conversion to std::string" when the
  // text cannot be measured (an unpaired surrogate), "Unable to extract UTF8
  // from CFStringRef in conversion to std::string" or "Extracted UTF8 length
  // mismatch converting from CFStringRef to std::string" when the conversion
  // does not deliver the measured size.
  static std::string CFStringRefToUTF8StdString(std::u16string const& text);

  // The text up to its first zero byte as UTF-16 units; throws as
  // UTF8StdStringCreateCFStringRef does.
  static std::vector<uint16_t> UTF8StringToVectorUniChar(std::string const& text);

  // Copies the name with every ":" replaced by "/"; always true.
  static bool ConvertPOSIXNameToHFSName(std::string const& posixName, std::string& hfsName);

  // The path of the standard folder `folderType` (a four-character code,
  // platform/FourCharCode.h) in `domain` (platform/FolderLookup.h:
  // kLocalDomain -32765, kUserDomain -32763, kSystemDomain -32766), created
  // when missing and `create` is non-zero. False, `path` untouched, on failure.
  static bool StdStringFindFolder(short domain, uint32_t folderType, unsigned char create,
                                  std::string& path);
};
