#pragma once
// Static file operations of the Mac group (the platform-neutral group is
// FileSystemUtils). Same conventions: true for success, results through
// out-parameters, no logging, no state; the reason of a failure is not kept.
//
// Thread-safety: no shared state; any thread may call.

#include <memory>
#include <string>
#include <vector>

#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemVolume.h"

class FileSystemUtilsMac {
 public:
  // Appends one volume per mounted file system whose mount point can be
  // examined, then each simulated volume of the system root not listed yet.
  // The vector is not cleared first.
  static bool GetAllVolumes(std::vector<std::shared_ptr<FileSystemVolume>>& volumes);

  // Tests on the path itself (a final symbolic link not followed); true when
  // its status can be read.
  static bool IsRegularFile(FileSystemPath const& path, bool& isRegularFile);
  static bool IsSymlink(FileSystemPath const& path, bool& isSymlink);
  // Size of a regular file; false for anything else, a symbolic link included.
  static bool GetDataLength(FileSystemPath const& path, unsigned long long& length);
  // Low 12 bits of the mode; false for a symbolic link.
  static bool GetMode(FileSystemPath const& path, unsigned short& mode);
  // Owner and group ids; false for a symbolic link.
  static bool GetOwnerGroup(FileSystemPath const& path, unsigned int& owner, unsigned int& group);

  // These follow a final symbolic link.
  static bool SetMode(FileSystemPath const& path, unsigned short mode);
  static bool SetOwnerGroup(FileSystemPath const& path, unsigned int owner, unsigned int group);
  // Nothing to unlock on this platform; always true.
  static bool UnlockPathObject(FileSystemPath const& path);

  // mkdir with `mode` (the file-creation mask applies); with `exactMode` the
  // mode is then set exactly, and the folder is removed again when that fails.
  static bool CreateDirectory(FileSystemPath const& path, unsigned short mode, bool exactMode);
  // True at once when anything exists at the path; else creates each missing
  // level from the nearest existing ancestor down, each as CreateDirectory does.
  static bool CreateDirectoryPath(FileSystemPath const& path, unsigned short mode, bool exactMode);
  // rmdir: an empty folder only. The flag has no effect.
  static bool DeleteDirectory(FileSystemPath const& path, bool flag = false);
  // A new folder "/tmp/.tempdirXXXXXXXX" that only its owner may read.
  static bool CreateTemporaryDirectory(FileSystemPath& path);

  // Moves a regular file to a new ".tempXXXXXX" name in its own folder; `moved`
  // receives the name as soon as it is chosen.
  static bool MoveFileToSiblingTemp(FileSystemPath const& source, FileSystemPath& moved);
  // Moves a regular file to a new ".tempXXXXXX" name in the cleanup-at-start-up
  // folder of its volume, else of the local domain, else "/tmp". Throws
  // "Unable to locate volume for path." when the file's volume cannot be found.
  static bool MoveFileToTemp(FileSystemPath const& source, FileSystemPath& moved);

  // The link's text exactly, however long; false when the path is not a
  // symbolic link or cannot be read.
  static bool GetSymlinkDestination(FileSystemPath const& path, std::string& target);
  // A symbolic link at `path` holding `target` unchanged; false when anything
  // exists at the path.
  static bool CreateSymlink(FileSystemPath const& path, std::string const& target);

  // Finder aliases, display attributes and application registration (defined
  // in FileSystemUtilsMacAliases.cpp). An alias file holds an alias record
  // (platform/AliasRecord.h) as resource 'alis' 0 of its resource fork and has
  // the Finder's alias flag set. They run on the thread that performs install
  // actions; those that refresh the Finder block until the main thread has
  // served the request (RefreshInFinder.h), unless called on the main thread.

  // Creates the alias file `alias` for the existing `target`, its Finder
  // information made for the target's kind, with the custom-icon resources of
  // `iconSource` when that is not null. Never replaces an existing file; a
  // failure leaves no alias file behind. Refreshes the target in the Finder.
  // `tooLarge`, when given, tells whether it failed because the resource fork
  // (record and icons) does not fit in the file's extended attributes (about
  // 4 KB for all of them on ext4).
  static bool CreateMacAlias(FileSystemPath const& alias, FileSystemPath const& target,
                             FileSystemPath const* iconSource, bool* tooLarge = nullptr);
  // Points the alias file at `newTarget`. On failure the file is unchanged;
  // `tooLarge` as for CreateMacAlias.
  static bool RetargetMacAlias(FileSystemPath const& alias, FileSystemPath const& newTarget,
                               bool* tooLarge = nullptr);
  // The current path of the alias file's target; false for a file that is no
  // alias or whose target cannot be found.
  static bool GetMacAliasTarget(FileSystemPath const& alias, FileSystemPath& target);
  // Whether the existing item at `path` is an alias file; false when nothing
  // is there.
  static bool IsMacAlias(FileSystemPath const& path, bool& isAlias);
  // The bytes of an alias record of the existing item (no reference file).
  static bool GetMacAliasDataForPath(FileSystemPath const& path, std::vector<unsigned char>& data);
  // The current path of the item that alias record bytes designate.
  static bool ResolveMacAliasDataToPath(std::vector<unsigned char> const& data,
                                        FileSystemPath& path);

  // 1 when the item is invisible, plus 2 when it has a custom icon.
  static bool GetDisplayAttributes(FileSystemPath const& path, unsigned long& attributes);
  // For mask bit 1 sets or clears the invisible flag, for mask bit 2 the
  // custom-icon flag, as the bits of `attributes` say; then tells the Finder.
  static bool SetDisplayAttributes(FileSystemPath const& path, unsigned long attributes,
                                   unsigned long mask);
  // Registers the application bundle (platform/ApplicationRegistry.h), then
  // refreshes the path in the Finder in any case; true when registered.
  static bool RegisterApplication(FileSystemPath const& path);
};
