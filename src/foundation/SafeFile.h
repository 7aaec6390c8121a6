#pragma once
// Opening and making the installer's own files and folders where other accounts
// may write: the log folder, the uninstall scripts, the backup folders and the
// databases all lie in folders that are group- or world-writable on a Mac
// (/private/var/tmp 1777, /Library/Logs 0775 root:admin, a 01777 cache folder).
// Nothing here follows a link: a path is walked one component at a time from a
// trusted folder with openat(O_NOFOLLOW), so what is checked is what is used.
//
// The rules:
// - every folder on the way (below the trusted base: the real path of the system
//   root when the path lies inside it, else "/") must be a real folder owned by
//   the effective user; a system level may have any mode the system gives it;
// - a folder of our own ("own levels", the last levels of a path) must also not
//   be writable by others unless it is sticky; one found as a link, not a folder,
//   owned by another account or open to others is moved aside (renamed beside
//   itself, never deleted) and made anew;
// - a file we append to or read back must be a regular file with one name, owned
//   by the effective user; one found otherwise is moved aside and made anew
//   (append) or refused (read); a file we create is created with O_EXCL.
//
// Threads: any thread; nothing is shared.

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/UniqueFd.h"

class SafeFile {
 public:
  // What a call did besides its result: the entries it moved aside ("WARN"
  // texts naming them) and, on failure, the reason ("ERROR" text naming the
  // path). Callers write them to their log.
  struct Report {
    std::vector<std::string> warnings;
    std::string error;
  };

  // Opens the folder `path` (absolute), making missing levels. The last
  // `ownLevels` components are ours: made with `ownMode` and checked as above;
  // missing system levels are made 0755. An invalid result means refused, with
  // `report.error` set.
  static platform::UniqueFd OpenFolder(std::string const& path, std::size_t ownLevels,
                                       mode_t ownMode, Report& report);

  // One level of the walk: opens (making it with `mode` when missing) the
  // folder `name` in the open folder `parent`, judged as one of ours (`own`)
  // or as the system's; `shown` names it in the report.
  static platform::UniqueFd OpenChildFolder(int parent, std::string const& name,
                                            std::string const& shown, bool own, mode_t mode,
                                            Report& report);

  // Opens the existing folder `path` without making or moving anything: every
  // level a real folder owned by the effective user.
  static platform::UniqueFd OpenExistingFolder(std::string const& path, Report& report);

  // Opens `name` in the open folder `folder` for appending (O_APPEND), made
  // with `mode` when missing; a link, FIFO, device, second name or foreign
  // file there is moved aside first.
  // `shown` (when not empty) names the file in the report instead of `name`.
  static platform::UniqueFd OpenForAppend(int folder, std::string const& name, mode_t mode,
                                          Report& report, std::string const& shown = "");

  // Opens `name` in `folder` for reading: refused unless it is a regular file
  // with one name owned by the effective user. A missing file gives an invalid
  // result with an empty error and errno ENOENT.
  static platform::UniqueFd OpenForReading(int folder, std::string const& name, Report& report,
                                           std::string const& shown = "");

  // Creates a new file under a fresh name made from `pattern` (its trailing
  // "XXXXXX" replaced) in `folder`, exclusively, with `mode`; `name` receives it.
  static platform::UniqueFd CreateUnique(int folder, std::string const& pattern, mode_t mode,
                                         std::string& name, Report& report);

  // Renames `name` in `folder` to a fresh "<name>.moved-aside.XXXXXX" beside it
  // (never replacing anything); `moved` receives the new name.
  static bool MoveAside(int folder, std::string const& name, std::string& moved);

  // Whether the entry `name` in `folder` is a regular file (or missing): used
  // before a library opens a file by path. A link, FIFO or device is not.
  static bool IsRegularOrMissing(int folder, std::string const& name);

  // The folder part and the last component of an absolute path.
  static bool Split(std::string const& path, std::string& folder, std::string& name);

  // The number of components of `path` below `base` (0 when not below it).
  static std::size_t LevelsBelow(std::string const& path, std::string const& base);
};
