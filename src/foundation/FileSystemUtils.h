#pragma once
// Static file operations on FileSystemPath values, the platform-neutral group
// (the Mac group is FileSystemUtilsMac, declared in FileSystemUtilsMac.h and
// included here). Every operation returns true for success and delivers its
// results through reference out-parameters; none logs, none keeps state, and the
// reason of a failure is not passed on. Only path constructors, the volume
// constructor and the restore failures of SwapFiles throw std::runtime_error.
//
// Thread-safety: no shared state; any thread may call. SetWorkingDirectory
// changes the process-wide working folder.

#include <string>
#include <vector>

#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtilsMac.h"

class FileSystemUtils {
 public:
  // 0 for a valid absolute path; 2 when longer than 1024 bytes or a component
  // has 256 bytes or more; 3 when empty, not beginning with "/", or holding a
  // zero byte (the OS would act on a shorter path).
  static int ValidateUTF8FullPathString(std::string const& text);
  static int ValidateNativeFullPathString(std::string const& text) {
    return ValidateUTF8FullPathString(text);
  }

  // Something, also a dangling symbolic link, exists at the path (lstat).
  static bool Exists(FileSystemPath const& path);

  // Sets `isRoot` to whether the path is its volume's root; true. Throws
  // "Unable to locate volume for path." when the volume cannot be found.
  static bool IsVolumeRoot(FileSystemPath const& path, bool& isRoot);

  // Not available on this platform: false, the vector untouched.
  static bool GetRemovableDrives(std::vector<std::string>& drives);
  // Not available on this platform: false, the path untouched.
  static bool ExpandInlineFolderTokens(std::string const& text, FileSystemPath& path);

  // True when the status of the path itself can be read; `isDirectory` tells
  // whether it is a folder (a symbolic link to a folder is not one).
  static bool IsDirectory(FileSystemPath const& path, bool& isDirectory);

  // chdir; true on success.
  static bool SetWorkingDirectory(FileSystemPath const& path);

  // Clears `children` once the folder is open, then appends one path per entry
  // ("." and ".." skipped, hidden names kept) in the file system's order. A read
  // error returns false with the entries listed so far.
  static bool ChildrenForDirectory(FileSystemPath const& folder,
                                   std::vector<FileSystemPath>& children);

  // "/tmp"; always true.
  static bool GetTempDirectory(FileSystemPath& path);

  // remove(3): a file, a symbolic link (not its target) or an empty folder. The
  // flag has no effect.
  static bool DeleteFile(FileSystemPath const& path, bool flag = false);

  // The whole file (links followed). An empty file gives an empty vector without
  // being opened. False when it cannot be read completely (the vector may then
  // be resized).
  static bool LoadFileContents(FileSystemPath const& path, std::vector<unsigned char>& contents);

  // Creates `destination` (its folder must exist; an existing destination makes
  // it fail and is left untouched) with the data, resource fork, Finder
  // information (the "has been initialised" flag cleared), times and mode of
  // `source`. On failure no destination is left behind.
  static bool CopyFile(FileSystemPath const& source, FileSystemPath const& destination);

  // Copies a regular file to a new name ".tempXXXXXX" in "/tmp", created
  // exclusively (mode 0600 until the copy is complete); `copy` is its path.
  static bool CopyFileToTemp(FileSystemPath const& source, FileSystemPath& copy);

  // Moves a regular file to a name where nothing exists; never replaces what
  // appears at the destination meanwhile. Across volumes: copy, then delete the
  // source (when that fails the copy is deleted again and the result is false).
  static bool MoveFile(FileSystemPath const& source, FileSystemPath const& destination);

  // Exchanges two regular files (contents and forks). Throws std::runtime_error
  // ("Unable to restore both files in failed SwapFiles operation.", "Unable to
  // restore file in failed SwapFiles operation." or "Unable to restore first
  // file in failed SwapFiles operation.") only when it cannot put them back.
  static bool SwapFiles(FileSystemPath const& first, FileSystemPath const& second);

  // A name ".tempXXXXXX" (six characters replaced) in `folder` where nothing
  // exists now; nothing is created, so the name is only free at that moment.
  static bool TempFilenameInDirectory(FileSystemPath const& folder, FileSystemPath& name);
};
