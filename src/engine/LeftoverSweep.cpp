/*
 * Clears up two system folders at start-up, working through open folder descriptors so that
 * entries are checked and then moved or unlinked relative to the same folder. Run looks up both
 * folders and gives each its own pass; one that isn't found skips that pass without stopping the
 * other. Both passes list the names first, put them through one shared test of tag, owner and
 * kind, and act on those that pass. Backups are renamed aside, while unfinished scripts are
 * unlinked.
 */
#include "engine/LeftoverSweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "database/VuskFiles.h"
#include "foundation/OwnerProcess.h"
#include "foundation/SafeFile.h"
#include "platform/FolderLookup.h"

namespace {

// The names in an open folder (its descriptor stays with the caller).
std::vector<std::string> Names(int folder) {
  // The list is complete before the caller acts on it, so renaming or unlinking entries can't
  // disturb the reading. An empty list can also mean that the folder couldn't be read.
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a copy is used and
  // the caller's stays open.
  int copy = ::dup(folder);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return names;
  }
  // The copy shares the position of `folder`: start from the first entry.
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Whether `name` in `folder` is a dead run's leftover of the given kind, made
// by this account: a tag of a process gone, and the kind of entry expected.
bool IsDeadRunsEntry(int folder, std::string const& name, std::string const& prefix,
                     bool isFolder) {
  std::string tag = OwnerProcess::TagIn(name, prefix);
  // An empty tag ends the test before IsAlive is asked, and this run's own tag is refused
  // outright.
  if (tag.empty() || tag == OwnerProcess::Tag() || OwnerProcess::IsAlive(tag)) return false;
  struct stat st;
  // Looks at the entry itself: a symbolic link is neither a folder nor a regular file here, so it
  // fails the test whatever it points to.
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (st.st_uid != ::geteuid()) return false;
  return isFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

}  // namespace

unsigned LeftoverSweep::RecoverBackups(std::string const& cleanupFolder, LogAppender& log) {
  SafeFile::Report report;
  platform::UniqueFd cleanup = SafeFile::OpenExistingFolder(cleanupFolder, report);
  if (!cleanup) return 0;
  platform::UniqueFd recovered;
  unsigned moved = 0;
  for (std::string const& name : Names(cleanup.Get())) {
    if (!IsDeadRunsEntry(cleanup.Get(), name, OwnerProcess::kBackupFolderPrefix, true)) continue;
    std::string const recoveredPath = cleanupFolder + "/" + kRecoveredItems;
    // Opened at the first dead run's folder, so a start with nothing to recover leaves no empty
    // folder behind.
    if (!recovered) {
      SafeFile::Report making;
      recovered = SafeFile::OpenChildFolder(cleanup.Get(), kRecoveredItems, recoveredPath, true,
                                            0700, making);
      for (std::string const& warning : making.warnings)
        log.AppendToLog(LogAppender::kLogWarning, warning);
      // The folder is opened before the first move, so the count returned here is still 0.
      if (!recovered) {
        log.AppendToLog(LogAppender::kLogError, making.error);
        return moved;
      }
      // A folder found there may have been made open; what it holds is root's alone.
      (void)::fchmod(recovered.Get(), 0700);
    }
    // Used for the log line alone: it counts direct entries, a subfolder as one, and stays 0 when
    // the folder can't be opened.
    std::size_t files = 0;
    {
      platform::UniqueFd inside(
          ::openat(cleanup.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inside) files = Names(inside.Get()).size();
    }
    std::string target = name;
    // A plain rename could replace an empty folder of the same name; with RENAME_NOREPLACE a taken
    // name gives EEXIST instead.
    int result =
        ::renameat2(cleanup.Get(), name.c_str(), recovered.Get(), target.c_str(), RENAME_NOREPLACE);
    // Tries name.1 up to name.15 after the bare name, 16 names in all. An error other than EEXIST
    // ends the search at once, since another name wouldn't help.
    for (int attempt = 1; result != 0 && errno == EEXIST && attempt < 16; ++attempt) {
      target = name + "." + std::to_string(attempt);
      result = ::renameat2(cleanup.Get(), name.c_str(), recovered.Get(), target.c_str(),
                           RENAME_NOREPLACE);
    }
    if (result != 0) {
      log.AppendToLog(LogAppender::kLogError, "Unable to move the backups in " + cleanupFolder +
                                                  "/" + name + " into " + recoveredPath + ": " +
                                                  std::strerror(errno));
      continue;
    }
    ++moved;
    log.AppendToLog(LogAppender::kLogWarning, "Moved the backups an interrupted run left (" +
                                                  std::to_string(files) + " files) from " +
                                                  cleanupFolder + "/" + name + " to " +
                                                  recoveredPath + "/" + target);
  }
  return moved;
}

unsigned LeftoverSweep::RemoveScriptTemporaries(std::string const& uninstallFolder,
                                                LogAppender& log) {
  SafeFile::Report report;
  platform::UniqueFd folder = SafeFile::OpenExistingFolder(uninstallFolder, report);
  if (!folder) return 0;
  unsigned removed = 0;
  for (std::string const& name : Names(folder.Get())) {
    if (!IsDeadRunsEntry(folder.Get(), name, OwnerProcess::kUninstallTemporaryPrefix, false))
      continue;
    // With flags 0 unlinkat doesn't remove directories. A file that can't be removed is neither
    // counted nor logged, and the pass goes on.
    if (::unlinkat(folder.Get(), name.c_str(), 0) == 0) {
      ++removed;
      log.AppendToLog(LogAppender::kLogInfo, "Removed the unfinished uninstall script " +
                                                 uninstallFolder + "/" + name +
                                                 " an interrupted run left");
    }
  }
  return removed;
}

void LeftoverSweep::Run(LogAppender& log) {
  std::string cleanup;
  if (platform::FindFolder(platform::kLocalDomain, platform::kChewableItemsFolderType, false,
                           cleanup) == platform::kNoErr)
    RecoverBackups(cleanup, log);
  std::string uninstall;
  if (vuskiDatabaseFolder(VuskiDatabase::kUninstall, uninstall))
    RemoveScriptTemporaries(uninstall, log);
}
