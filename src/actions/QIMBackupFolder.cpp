#include "actions/QIMBackupFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemVolume.h"
#include "platform/FileRename.h"
#include "platform/FolderLookup.h"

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

std::string CleanupFolderFor(FileSystemPath const& path) {
  std::string folder;
  try {
    FileSystemVolume volume(path);
    FileSystemPath root("/");
    volume.RootPath(root);
    if (platform::FindFolderOnVolume(root.AsUTF8String(), platform::kChewableItemsFolderType, true,
                                     folder) == platform::kNoErr)
      return folder;
  } catch (std::runtime_error const&) {
    // No volume known for the path: the local domain's folder will do.
  }
  if (platform::FindFolder(platform::kLocalDomain, platform::kChewableItemsFolderType, true,
                           folder) == platform::kNoErr)
    return folder;
  return "/tmp";
}

// Still the folder this process made: a real folder, ours, private.
bool IsOurs(std::string const& folder) {
  struct stat st;
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 07777) == 0700;
}

// The private folder in `cleanup`, made on first use; counts one more backup.
bool Acquire(std::string const& cleanup, std::string& folder) {
  PrivateFolder& entry = Folders()[cleanup];
  if (entry.path.empty() || !IsOurs(entry.path)) {
    std::string pattern = cleanup + "/.QIMBackup.XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (!::mkdtemp(text.data())) {
      Folders().erase(cleanup);
      return false;
    }
    entry.path = text.data();
    entry.backups = 0;
    // mkdtemp gives 0700 less the creation mask; make it exactly 0700.
    if (::chmod(entry.path.c_str(), 0700) != 0) {
      ::rmdir(entry.path.c_str());
      Folders().erase(cleanup);
      return false;
    }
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

bool QIMBackupFolder::MoveIntoBackup(FileSystemPath const& path, FileSystemPath& backup) {
  bool regular = false;
  if (!FileSystemUtils::Exists(path) || !FileSystemUtilsMac::IsRegularFile(path, regular) ||
      !regular)
    return false;
  std::string cleanup = CleanupFolderFor(path);
  std::lock_guard<std::mutex> lock(gMutex);
  std::string folder;
  if (!Acquire(cleanup, folder)) return false;
  FileSystemPath name(folder);
  if (FileSystemUtils::TempFilenameInDirectory(FileSystemPath(folder), name) &&
      FileSystemUtils::MoveFile(path, name)) {
    backup = name;
    return true;
  }
  Release(folder);
  return false;
}

bool QIMBackupFolder::RestoreFromBackup(FileSystemPath const& backup, FileSystemPath const& path) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!FileSystemUtils::MoveFile(backup, path)) return false;
  Release(FolderOf(backup));
  return true;
}

bool QIMBackupFolder::MoveEntryIntoBackup(FileSystemPath const& path, FileSystemPath& backup) {
  if (!FileSystemFaults::Enter(FileSystemFaults::Operation::kMoveFile, path)) return false;
  std::string cleanup = CleanupFolderFor(path.Parent());
  std::lock_guard<std::mutex> lock(gMutex);
  std::string folder;
  if (!Acquire(cleanup, folder)) return false;
  FileSystemPath name(folder);
  if (FileSystemUtils::TempFilenameInDirectory(FileSystemPath(folder), name)) {
    FileSystemFaults::BeforeRename(path, name);
    if (platform::RenameNoReplace(path.AsUTF8String(), name.AsUTF8String()) == 0) {
      backup = name;
      return true;
    }
  }
  Release(folder);
  return false;
}

bool QIMBackupFolder::RestoreEntryFromBackup(FileSystemPath const& backup,
                                             FileSystemPath const& path) {
  if (!FileSystemFaults::Enter(FileSystemFaults::Operation::kMoveFile, backup)) return false;
  std::lock_guard<std::mutex> lock(gMutex);
  if (platform::RenameNoReplace(backup.AsUTF8String(), path.AsUTF8String()) != 0) return false;
  Release(FolderOf(backup));
  return true;
}

bool QIMBackupFolder::DiscardBackup(FileSystemPath const& backup) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!FileSystemUtils::DeleteFile(backup, false)) return false;
  Release(FolderOf(backup));
  return true;
}
