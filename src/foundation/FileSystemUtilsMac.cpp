/*
 * Reads and changes the status of files, folders, volumes and symbolic links through POSIX calls.
 * The status queries go through LStat, so they describe the item at the path and not what a link
 * points to. The counted changes call FileSystemFaults::Enter first, then test the path with
 * Usable, and only then reach the system. The two moves pick a free name and leave the counting
 * and the no-replace rule to FileSystemUtils::MoveFile.
 */
#include "foundation/FileSystemUtilsMac.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/FileSystemUtils.h"
#include "platform/FileIdentity.h"
#include "platform/FolderLookup.h"
#include "platform/Volumes.h"

namespace {

bool Usable(FileSystemPath const& path) {
  return path.AsUTF8String().find('\0') == std::string::npos;
}

// Callers test Usable first, because the system reads the text only up to its first zero byte.
const char* Native(FileSystemPath const& path) { return path.AsUTF8String().c_str(); }

bool LStat(FileSystemPath const& path, struct stat& st) {
  return Usable(path) && ::lstat(Native(path), &st) == 0;
}

// A symbolic link to a regular file gives false, since both queries look at the link itself.
bool IsExistingRegularFile(FileSystemPath const& path) {
  bool regular = false;
  return FileSystemUtils::Exists(path) && FileSystemUtilsMac::IsRegularFile(path, regular) &&
         regular;
}

// The folder whose contents the system removes at start-up, on the volume of
// `root` if it has one, else in the local domain, else "/tmp".
FileSystemPath GetDestructiveTempPreferringVolume(FileSystemPath const& root) {
  // The source's own volume comes first because a rename works only within one file system;
  // elsewhere MoveFile has to copy and then delete.
  std::string folder;
  if (platform::FindFolderOnVolume(root.AsUTF8String(), platform::kChewableItemsFolderType, true,
                                   folder) == platform::kNoErr)
    return FileSystemPath(folder);
  if (platform::FindFolder(platform::kLocalDomain, platform::kChewableItemsFolderType, true,
                           folder) == platform::kNoErr)
    return FileSystemPath(folder);
  return FileSystemPath("/tmp");
}

}  // namespace

// Appends to `volumes` without clearing it. Once the root list has been read and is not empty the
// result is true, even if each root was skipped.
bool FileSystemUtilsMac::GetAllVolumes(std::vector<std::shared_ptr<FileSystemVolume>>& volumes) {
  std::vector<std::string> roots;
  if (platform::ListVolumeRoots(roots) != 0 || roots.empty()) return false;
  for (const auto& root : roots) {
    platform::FileIdentity identity;
    if (platform::IdentifyFile(root, identity) != platform::kNoErr) continue;
    // A mount point that cannot be a path here (too long) or that vanished
    // since the table was read is skipped like one that does not resolve.
    try {
      volumes.push_back(std::make_shared<FileSystemVolume>(FileSystemPath(root)));
    } catch (std::runtime_error const&) {
    }
  }
  return true;
}

// False means the status could not be read and leaves `isRegularFile` untouched, so callers need
// both the result and the flag.
bool FileSystemUtilsMac::IsRegularFile(FileSystemPath const& path, bool& isRegularFile) {
  struct stat st;
  if (!LStat(path, st)) return false;
  isRegularFile = S_ISREG(st.st_mode);
  return true;
}

bool FileSystemUtilsMac::IsSymlink(FileSystemPath const& path, bool& isSymlink) {
  struct stat st;
  if (!LStat(path, st)) return false;
  isSymlink = S_ISLNK(st.st_mode);
  return true;
}

bool FileSystemUtilsMac::GetDataLength(FileSystemPath const& path, unsigned long long& length) {
  struct stat st;
  if (!LStat(path, st) || !S_ISREG(st.st_mode)) return false;
  length = static_cast<unsigned long long>(st.st_size);
  return true;
}

bool FileSystemUtilsMac::GetMode(FileSystemPath const& path, unsigned short& mode) {
  struct stat st;
  if (!LStat(path, st) || S_ISLNK(st.st_mode)) return false;
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
  mode = static_cast<unsigned short>(st.st_mode & 07777);
  return true;
}

bool FileSystemUtilsMac::GetOwnerGroup(FileSystemPath const& path, unsigned int& owner,
                                       unsigned int& group) {
  struct stat st;
  if (!LStat(path, st) || S_ISLNK(st.st_mode)) return false;
  owner = st.st_uid;
  group = st.st_gid;
  return true;
}

// chmod follows a symbolic link and changes its target, whereas GetMode refuses links.
bool FileSystemUtilsMac::SetMode(FileSystemPath const& path, unsigned short mode) {
  return FileSystemFaults::Enter(FileSystemFaults::Operation::kSetMode, path) && Usable(path) &&
         ::chmod(Native(path), mode) == 0;
}

// Follows links. chown can clear the set-id bits, so a caller that needs them sets the mode
// afterwards. An id of 4294967295 (-1) leaves that id unchanged.
bool FileSystemUtilsMac::SetOwnerGroup(FileSystemPath const& path, unsigned int owner,
                                       unsigned int group) {
  return FileSystemFaults::Enter(FileSystemFaults::Operation::kSetOwnerGroup, path) &&
         Usable(path) && ::chown(Native(path), owner, group) == 0;
}

bool FileSystemUtilsMac::UnlockPathObject(FileSystemPath const&) { return true; }

bool FileSystemUtilsMac::CreateDirectory(FileSystemPath const& path, unsigned short mode,
                                         bool exactMode) {
  if (!FileSystemFaults::Enter(FileSystemFaults::Operation::kCreateDirectory, path)) return false;
  if (!Usable(path) || ::mkdir(Native(path), mode) != 0) return false;
  // mkdir filters the mode through the umask: 0777 under umask 022 gives 0755. The chmod restores
  // the exact bits, and if it fails the new folder is removed again.
  if (exactMode && ::chmod(Native(path), mode) != 0) {
    ::rmdir(Native(path));
    return false;
  }
  return true;
}

// Climbs to the nearest existing ancestor, then creates downwards. With only /a present, /a/b/c
// makes /a/b and then /a/b/c, each with `mode` and each a counted operation. Folders already made
// stay if a later one fails.
bool FileSystemUtilsMac::CreateDirectoryPath(FileSystemPath const& path, unsigned short mode,
                                             bool exactMode) {
  if (FileSystemUtils::Exists(path)) return true;
  if (!Usable(path)) return false;
  FileSystemPath parent = path.Parent();
  // Ends the recursion when a path is its own parent.
  if (parent.AsUTF8String() == path.AsUTF8String()) return false;
  if (!CreateDirectoryPath(parent, mode, exactMode)) return false;
  return CreateDirectory(path, mode, exactMode);
}

bool FileSystemUtilsMac::DeleteDirectory(FileSystemPath const& path, bool) {
  return FileSystemFaults::Enter(FileSystemFaults::Operation::kDeleteDirectory, path) &&
         Usable(path) && ::rmdir(Native(path)) == 0;
}

bool FileSystemUtilsMac::CreateTemporaryDirectory(FileSystemPath& path) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    // A failed or short read uses up one of the 100 attempts.
    if (::getrandom(random, sizeof random, 0) != sizeof random) continue;
    std::string text = "/tmp/.tempdir";
    // The remainder picks one of 62 characters: byte 200 gives index 14, "O".
    for (unsigned char r : random) text += kChars[r % (sizeof(kChars) - 1)];
    // mkdir tests and creates in one step, so a name that is already taken fails with EEXIST and
    // another is tried.
    if (::mkdir(text.c_str(), 0700) == 0) {
      path = FileSystemPath(text);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Staying in the source's folder lets the move be a plain rename. SwapFiles parks its first file
// this way. `moved` already holds the chosen name if the move then fails.
bool FileSystemUtilsMac::MoveFileToSiblingTemp(FileSystemPath const& source,
                                               FileSystemPath& moved) {
  if (!IsExistingRegularFile(source)) return false;
  if (!FileSystemUtils::TempFilenameInDirectory(source.Parent(), moved)) return false;
  return FileSystemUtils::MoveFile(source, moved);
}

bool FileSystemUtilsMac::MoveFileToTemp(FileSystemPath const& source, FileSystemPath& moved) {
  if (!IsExistingRegularFile(source)) return false;
  // Throws std::runtime_error, rather than returning false, when the volume cannot be found.
  FileSystemVolume volume(source);
  FileSystemPath root("/");
  volume.RootPath(root);
  FileSystemPath folder = GetDestructiveTempPreferringVolume(root);
  if (!FileSystemUtils::TempFilenameInDirectory(folder, moved)) return false;
  return FileSystemUtils::MoveFile(source, moved);
}

bool FileSystemUtilsMac::GetSymlinkDestination(FileSystemPath const& path, std::string& target) {
  if (!Usable(path)) return false;
  // Linux links hold up to 4095 bytes: grow the buffer rather than cut.
  for (size_t size = 1024; size <= (size_t(1) << 20); size *= 2) {
    std::string buffer(size, '\0');
    ssize_t n = ::readlink(Native(path), buffer.data(), buffer.size());
    if (n < 0) return false;
    // readlink cuts silently and adds no terminator, so only a result shorter than the buffer is
    // known to be whole. A target of exactly 1024 bytes is read again with 2048.
    if (size_t(n) < buffer.size()) {
      buffer.resize(size_t(n));
      target = std::move(buffer);
      return true;
    }
  }
  return false;
}

// The target is stored as given and need not exist. Anything already at `path` makes the call fail
// and is not replaced.
bool FileSystemUtilsMac::CreateSymlink(FileSystemPath const& path, std::string const& target) {
  if (!FileSystemFaults::Enter(FileSystemFaults::Operation::kCreateSymlink, path)) return false;
  if (!Usable(path) || target.find('\0') != std::string::npos) return false;
  return ::symlink(target.c_str(), Native(path)) == 0;
}
