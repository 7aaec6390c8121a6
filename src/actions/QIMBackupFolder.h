#pragma once
// Where QIMDeleteFileCommand keeps the files it deletes until the payload
// operation ends: one private folder (mode 0700, created exclusively) per process
// inside the cleanup-at-start-up folder of the file's volume (else of the local
// domain, else "/tmp"), so that a backup is a rename on its own volume and is
// never readable by other users. The folder is removed again as soon as it holds
// no backup, so a committed or rolled-back operation leaves nothing behind. Its
// name carries the process's tag (OwnerProcess), so the start-up sweep can
// recover what a killed run left; every level of the cleanup folder is walked
// without following a link (SafeFile).
//
// Threads: any thread may call; the folders are shared under one mutex.

#include <string>

#include "foundation/FileSystemPath.h"

class QIMBackupFolder {
 public:
  // Moves the regular file at `path` to a fresh name in the private folder for
  // its volume; `backup` receives that name. False (nothing changed) when the
  // path is not a regular file or the folder or the move cannot be made.
  static bool MoveIntoBackup(FileSystemPath const& path, FileSystemPath& backup);

  // Puts a backup back at `path` (never replacing what is there). The backup
  // stays where it is on failure.
  static bool RestoreFromBackup(FileSystemPath const& backup, FileSystemPath const& path);

  // For the entries that are not regular files (a symbolic link): moves
  // whatever entry is at `path` by one rename into the private folder of
  // the volume of `path`'s folder, never following a link and never
  // copying. The caller checks the kind of what it moved, so it acts only on
  // what it checked; a move counts as a MoveFile for FileSystemFaults.
  static bool MoveEntryIntoBackup(FileSystemPath const& path, FileSystemPath& backup);
  // Renames such a backup back to `path`, never replacing what is there.
  static bool RestoreEntryFromBackup(FileSystemPath const& backup, FileSystemPath const& path);

  // Deletes a backup for good.
  static bool DiscardBackup(FileSystemPath const& backup);
};
