/*
 * Holds one file-system item by descriptor and reads or changes its mode and owner through it.
 * Open has to succeed first; until then the getters and setters return false. Both setters pass
 * through the FileSystemFaults hook before they touch the item, using the stored path only for
 * that.
 */
#include "foundation/FileSystemObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/FileSystemUtils.h"

namespace {

#ifndef SYS_fchmodat2
// Supplies the call number where the system headers lack it; a kernel without the call answers
// ENOSYS, which leads to the fallback.
#define SYS_fchmodat2 452
#endif

// fchmod refuses a path-only descriptor. Newer kernels change the mode of the
// descriptor's own item through fchmodat2; older ones through the
// descriptor's entry in /proc, which names that item and not a path.
bool ChangeMode(int fd, mode_t mode) {
  if (::syscall(SYS_fchmodat2, fd, "", mode, AT_EMPTY_PATH) == 0) return true;
  // Only errors that mean the call or flag is not supported lead to the fallback; a real refusal
  // such as EPERM is final.
  if (errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::chmod(self.c_str(), mode) == 0;
}

}  // namespace

bool FileSystemObject::Open(FileSystemPath const& path) {
  // Dropping the old descriptor first means that a failed Open does not leave the previous item in
  // use.
  fd_.Reset();
  const std::string& text = path.AsUTF8String();
  // open would stop at the zero byte and act on a shorter path than the one given.
  if (text.find('\0') != std::string::npos) return false;
  platform::UniqueFd fd(::open(text.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  // With O_PATH, O_NOFOLLOW does not fail on a link but opens the link itself, so links are turned
  // away here.
  if (::fstat(fd.Get(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  fd_ = std::move(fd);
  path_ = text;
  return true;
}

bool FileSystemObject::GetMode(unsigned short& mode) const {
  struct stat st;
  if (!fd_ || ::fstat(fd_.Get(), &st) != 0) return false;
  mode = static_cast<unsigned short>(st.st_mode & 07777);
  return true;
}

bool FileSystemObject::GetOwnerGroup(unsigned int& owner, unsigned int& group) const {
  struct stat st;
  if (!fd_ || ::fstat(fd_.Get(), &st) != 0) return false;
  owner = st.st_uid;
  group = st.st_gid;
  return true;
}

bool FileSystemObject::SetMode(unsigned short mode) {
  return fd_ &&
         FileSystemFaults::Enter(FileSystemFaults::Operation::kSetMode, FileSystemPath(path_)) &&
         ChangeMode(fd_.Get(), mode);
}

bool FileSystemObject::SetOwnerGroup(unsigned int owner, unsigned int group) {
  unsigned short mode = 0;
  if (!GetMode(mode) ||
      !FileSystemFaults::Enter(FileSystemFaults::Operation::kSetOwnerGroup, FileSystemPath(path_)))
    return false;
  if (::fchownat(fd_.Get(), "", owner, group, AT_EMPTY_PATH) != 0) return false;
  unsigned short after = 0;
  if (!GetMode(after)) return false;
  // A file with mode 04755 can read back as 0755 after the owner change; the mode is then set to
  // 04755 again.
  return after == mode || ChangeMode(fd_.Get(), mode);
}
