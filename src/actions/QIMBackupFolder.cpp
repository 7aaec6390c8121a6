#include "actions/QIMBackupFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemVolume.h"
#include "foundation/OwnerProcess.h"
#include "foundation/SafeFile.h"
#include "platform/FileRename.h"
#include "platform/FolderLookup.h"
#include "platform/SystemRoot.h"

namespace {

struct PrivateFolder {
  std::string path;
  unsigned long backups = 0;
};

std::mutex gMutex;
// Cleanup folder -> this process's private folder in it.
std::map<std::string, PrivateFolder>& Folders() {
  static std::map<std::string, PrivateFolder> folders;
  return folders;
}

// Only the path: its levels are looked at and made by OpenCleanupFolder, one at
// a time without following a link (the lookup's own creation would follow a
// planted per-user level and make the folder wherever it points).
std::string CleanupFolderFor(FileSystemPath const& path) {
  std::string folder;
  try {
    FileSystemVolume volume(path);
    FileSystemPath root("/");
    volume.RootPath(root);
    if (platform::FolderPathOnVolume(root.AsUTF8String(), platform::kChewableItemsFolderType,
                                     folder) == platform::kNoErr)
      return folder;
  } catch (std::runtime_error const&) {
    // No volume known for the path: the local domain's folder will do.
  }
  if (platform::FolderPathOnVolume(platform::SystemRoot::Path(), platform::kChewableItemsFolderType,
                                   folder) == platform::kNoErr)
    return folder;
  return std::string();
}

// The cleanup folder, walked from the system root without following a link:
// its last two levels ("folders.<uid>" and "Cleanup At Startup") are ours and
// are moved aside and made anew when another account planted them; the levels
// above belong to the system (/private/var/tmp is 1777).
platform::UniqueFd OpenCleanupFolder(std::string const& cleanup) {
  std::string perUser, last, above, middle;
  if (!SafeFile::Split(cleanup, perUser, last) || !SafeFile::Split(perUser, above, middle))
    return {};
  SafeFile::Report report;
  platform::UniqueFd base = SafeFile::OpenFolder(above, 0, 0755, report);
  if (!base) return {};
  platform::UniqueFd level =
      SafeFile::OpenChildFolder(base.Get(), middle, perUser, true, 0700, report);
  if (!level) return {};
  return SafeFile::OpenChildFolder(level.Get(), last, cleanup, true, 0755, report);
}

// Still the folder this process made: a real folder, ours, private, in a
// cleanup folder that checks out.
bool IsOurs(std::string const& cleanup, std::string const& folder) {
  platform::UniqueFd parent = OpenCleanupFolder(cleanup);
  std::string above, name;
  if (!parent || !SafeFile::Split(folder, above, name)) return false;
  struct stat st;
  return ::fstatat(parent.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// The private folder in `cleanup`, made on first use; counts one more backup.
// Its name carries this process's tag, so that a later run can tell the
// folders of a killed run from those of a live one.
bool Acquire(std::string const& cleanup, std::string& folder) {
  PrivateFolder& entry = Folders()[cleanup];
  if (entry.path.empty() || !IsOurs(cleanup, entry.path)) {
    platform::UniqueFd parent = OpenCleanupFolder(cleanup);
    std::string name;
    bool made = false;
    for (int attempt = 0; parent && !made && attempt < 16; ++attempt) {
      name = std::string(OwnerProcess::kBackupFolderPrefix) + OwnerProcess::Tag() + "." +
             std::to_string(::random());
      // mkdir gives 0700 less the creation mask; made exactly 0700 below.
      if (::mkdirat(parent.Get(), name.c_str(), 0700) == 0)
        made = ::fchmodat(parent.Get(), name.c_str(), 0700, 0) == 0 ||
               (::unlinkat(parent.Get(), name.c_str(), AT_REMOVEDIR), false);
      else if (errno != EEXIST)
        break;
    }
    if (!made) {
      Folders().erase(cleanup);
      return false;
    }
    entry.path = cleanup + "/" + name;
    entry.backups = 0;
  }
  ++entry.backups;
  folder = entry.path;
  return true;
}

// One backup fewer in the private folder that holds `backup`; the folder goes
// with its last backup.
void Release(std::string const& folder) {
  for (auto it = Folders().begin(); it != Folders().end(); ++it) {
    if (it->second.path != folder) continue;
    if (it->second.backups > 0) --it->second.backups;
    if (it->second.backups == 0) {
      ::rmdir(folder.c_str());
      Folders().erase(it);
    }
    return;
  }
}

std::string FolderOf(FileSystemPath const& backup) { return backup.Parent().AsUTF8String(); }

}  // namespace

namespace {

// Moves `path` with `move` to a fresh name in the private folder of `cleanup`;
// the backup's name in `backup`. The folder keeps no count for a move that
// failed.
template <typename Move>
bool MoveToPrivateFolder(std::string const& cleanup, FileSystemPath const& path,
                         FileSystemPath& backup, Move move) {
  if (cleanup.empty()) return false;
  std::lock_guard<std::mutex> lock(gMutex);
  std::string folder;
  if (!Acquire(cleanup, folder)) return false;
  FileSystemPath name(folder);
  if (FileSystemUtils::TempFilenameInDirectory(FileSystemPath(folder), name) && move(path, name)) {
    backup = name;
    return true;
  }
  Release(folder);
  return false;
}

// Moves the backup back with `move`; the private folder counts one fewer.
template <typename Move>
bool MoveBackFromPrivateFolder(FileSystemPath const& backup, FileSystemPath const& path,
                               Move move) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!move(backup, path)) return false;
  Release(FolderOf(backup));
  return true;
}

// One rename that never replaces what is at the destination, for entries that
// must not be copied or followed.
bool RenameEntry(FileSystemPath const& from, FileSystemPath const& to) {
  FileSystemFaults::BeforeRename(from, to);
  return platform::RenameNoReplace(from.AsUTF8String(), to.AsUTF8String()) == 0;
}

bool MoveRegularFile(FileSystemPath const& from, FileSystemPath const& to) {
  return FileSystemUtils::MoveFile(from, to);
}

}  // namespace

bool QIMBackupFolder::MoveIntoBackup(FileSystemPath const& path, FileSystemPath& backup) {
  bool regular = false;
  if (!FileSystemUtils::Exists(path) || !FileSystemUtilsMac::IsRegularFile(path, regular) ||
      !regular)
    return false;
  return MoveToPrivateFolder(CleanupFolderFor(path), path, backup, MoveRegularFile);
}

bool QIMBackupFolder::RestoreFromBackup(FileSystemPath const& backup, FileSystemPath const& path) {
  return MoveBackFromPrivateFolder(backup, path, MoveRegularFile);
}

bool QIMBackupFolder::MoveEntryIntoBackup(FileSystemPath const& path, FileSystemPath& backup) {
  if (!FileSystemFaults::Enter(FileSystemFaults::Operation::kMoveFile, path)) return false;
  return MoveToPrivateFolder(CleanupFolderFor(path.Parent()), path, backup, RenameEntry);
}

bool QIMBackupFolder::RestoreEntryFromBackup(FileSystemPath const& backup,
                                             FileSystemPath const& path) {
  if (!FileSystemFaults::Enter(FileSystemFaults::Operation::kMoveFile, backup)) return false;
  return MoveBackFromPrivateFolder(
      backup, path, [](FileSystemPath const& from, FileSystemPath const& to) {
        return platform::RenameNoReplace(from.AsUTF8String(), to.AsUTF8String()) == 0;
      });
}

bool QIMBackupFolder::DiscardBackup(FileSystemPath const& backup) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!FileSystemUtils::DeleteFile(backup, false)) return false;
  Release(FolderOf(backup));
  return true;
}
