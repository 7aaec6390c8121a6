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

class FileSystemPath;
namespace platform {
class PlistValue;
}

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

  // Property lists, bundle package information and Finder notices. Any thread
  // may call these.

  // Reads and parses the XML or binary property list at `path` into `root`,
  // which may be of any property-list type and is the caller's value. False,
  // `root` untouched, when the file cannot be read or parsed. Throws as
  // UTF8StdStringCreateCFStringRef does for a path that is not UTF-8.
  static bool ReadPropertyListFile(std::string const& path, platform::PlistValue& root);

  // Writes `root` to `path` as an XML property list, whole: through a
  // temporary file and a rename, so a failure leaves the old file as it was.
  static bool WritePropertyListFile(std::string const& path, platform::PlistValue const& root);

  // The package type and creator of the bundle folder at `path`
  // (platform/Bundle.h); false for a folder that is no bundle.
  static bool GetPackageInfo(FileSystemPath const& path, unsigned long& packageType,
                             unsigned long& creator);

  // Tells the Finder that the item changed, on the calling thread, without
  // waiting: the request is recorded (platform/FinderRefreshLog.h). False
  // when nothing exists at the path or the record cannot be written.
  static bool RefreshInFinder(FileSystemPath const& item);

  // Has an alias file named `name` made in `folder` for `target`. 0 for
  // success, else the File Manager result (-43 no target, -120 no folder,
  // -48 the name is taken, -36 another failure).
  static short CreateAliasWithFinder(FileSystemPath const& target, FileSystemPath const& folder,
                                     std::string const& name);
};
