/*
 * Keeps a copy in memory of the regular file or symbolic link at a path and can put it back later.
 * Take has to succeed first, as Restore works from the kind, content and attributes it stored.
 * Restore builds the replacement under a temporary name in the same folder and renames it over the
 * path, so the path never shows a half-written file.
 */
#include "actions/SavedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "foundation/FileSystemUtils.h"
#include "platform/UniqueFd.h"

namespace {

std::string FolderOf(std::string const& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/etc/hosts" gives "/etc", "/hosts" gives "/", and a bare "hosts" gives "." above.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool SavedFile::Take(std::string const& path) {
  kind_ = kNothing;
  path_ = path;
  content_.clear();
  struct stat info;
  // A path with nothing there counts as taken, but kind_ stays kNothing and Restore then returns
  // false.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (S_ISLNK(info.st_mode)) {
    // The spare byte shows a link that grew after lstat: for a size of 5, reading 6 bytes fills
    // the buffer and is refused as possibly cut short.
    std::vector<char> text(std::size_t(info.st_size) + 1);
    ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
    if (got < 0 || std::size_t(got) >= text.size()) return false;
    content_.assign(text.data(), std::size_t(got));
    kind_ = kLink;
    return true;
  }
  if (!S_ISREG(info.st_mode)) return false;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || !FileSystemUtils::ReadAll(fd.Get(), content_)) {
    content_.clear();
    return false;
  }
  mode_ = info.st_mode & 07777;
  owner_ = info.st_uid;
  group_ = info.st_gid;
  kind_ = kRegular;
  return true;
}

bool SavedFile::Restore() const {
  if (kind_ == kNothing) return false;
  std::string name = FolderOf(path_) + "/.restore-XXXXXX";
  if (kind_ == kLink) {
    // A free name for the link, then the link made there: symlink never
    // replaces, so a name taken meanwhile only costs another try.
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string candidate = name;
      int fd = ::mkstemp(candidate.data());
      if (fd < 0) return false;
      ::close(fd);
      ::unlink(candidate.c_str());
      if (::symlink(content_.c_str(), candidate.c_str()) != 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      if (::rename(candidate.c_str(), path_.c_str()) != 0) {
        ::unlink(candidate.c_str());
        return false;
      }
      return true;
    }
    return false;
  }
  platform::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return false;
  bool written = FileSystemUtils::WriteAll(fd.Get(), content_.data(), content_.size());
  // Without root the owner cannot be given back; the bytes and mode still can.
  if (written && ::fchown(fd.Get(), owner_, group_) != 0 && ::geteuid() == 0) written = false;
  // Set after the owner, because fchown can clear the set-user-ID and set-group-ID bits.
  if (written && ::fchmod(fd.Get(), mode_) != 0) written = false;
  fd.Reset();
  if (!written || ::rename(name.c_str(), path_.c_str()) != 0) {
    ::unlink(name.c_str());
    return false;
  }
  return true;
}
