/*
 * Opens, makes and renames entries relative to open folder descriptors, so a step acts on the
 * folder that was checked even if its path changes meanwhile. The folder calls start at OpenBase
 * and go down one component at a time, each opened folder becoming the parent of the next.
 * OpenFolder passes each level to OpenChildFolder, which may make it or move it aside;
 * OpenExistingFolder only accepts or refuses. The file calls take an open folder and judge the
 * file after opening it, through its descriptor. Reasons and warnings collect in the caller's
 * Report.
 */
#include "foundation/SafeFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/SystemRoot.h"

namespace {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and a leading slash adds no component.
std::vector<std::string> Components(std::string const& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Whether `path` is `base` or lies below it, component-wise.
bool IsWithin(std::string const& path, std::string const& base) {
  if (base.empty()) return false;
  // The general test below would look for a second slash at index 1 and so reject "/a".
  if (base == "/") return !path.empty() && path[0] == '/';
  // The character after the prefix decides: "/var/tmp2" begins with "/var/tmp" but has "2" where a
  // slash must be.
  return path.compare(0, base.size(), base) == 0 &&
         (path.size() == base.size() || path[base.size()] == '/');
}

// The folder the walk starts from and what is left of `path` below it. The
// system root is the test's (or the Mac's "/") and was made by whoever set it
// up; what lies above it is not the installer's to judge.
platform::UniqueFd OpenBase(std::string const& path, std::string& rest) {
  std::string root = platform::SystemRoot::Path();
  std::string base = "/";
  // The root is known by its real path, which is how the installer's paths
  // name it.
  if (root != "/" && IsWithin(path, root)) base = root;
  // `rest` stays a suffix of `path`, because the callers recover the base's text by cutting its
  // length off. With the root "/r", "/r/a/b" leaves "/a/b"; with "/", the whole path is left.
  rest = base == "/" ? path : path.substr(base.size());
  return platform::UniqueFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string RandomSuffix() {
  static char const kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    for (auto& byte : bytes) byte = static_cast<unsigned char>(std::rand());
  }
  std::string text;
  // The array holds 62 letters and digits plus the terminator, hence the - 1: byte 65 gives index
  // 3, "d". A suffix may repeat; the callers rely on exclusive creation or renaming and try again.
  for (unsigned char byte : bytes) text += kLetters[byte % (sizeof kLetters - 1)];
  return text;
}

bool OwnedByUs(struct stat const& st) { return st.st_uid == ::geteuid(); }

// A folder of our own: real, ours, and closed to other accounts unless the
// system gives it a sticky mode (others then cannot touch our entries).
bool UsableOwnFolder(struct stat const& st) {
  // Of the write bits only the one for others counts: 0755 and 01777 pass, 0777 does not.
  return S_ISDIR(st.st_mode) && OwnedByUs(st) &&
         (!(st.st_mode & S_IWOTH) || (st.st_mode & S_ISVTX));
}

// Root's folders pass as well as our own, since a process that is not root must still walk through
// levels such as /usr.
bool UsableSystemFolder(struct stat const& st) {
  return S_ISDIR(st.st_mode) && (OwnedByUs(st) || st.st_uid == 0);
}

// Words the reason for an entry that a caller has already turned down. The order matters, as later
// texts rest on earlier tests: "a folder open to other accounts" is reached by elimination, for a
// folder that is ours, without looking at its mode.
std::string Describe(struct stat const& st) {
  if (S_ISLNK(st.st_mode)) return "a link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISDIR(st.st_mode) && !OwnedByUs(st)) return "a folder owned by another account";
  if (S_ISDIR(st.st_mode)) return "a folder open to other accounts";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (!OwnedByUs(st)) return "a file owned by another account";
  if (st.st_nlink != 1) return "a file with more than one name";
  return "unusable";
}

// `name` must be a single component: O_NOFOLLOW refuses a link only in the last one, and links in
// earlier ones would be followed.
platform::UniqueFd OpenFolderAt(int parent, std::string const& name) {
  return platform::UniqueFd(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Makes `name` in `parent` with exactly `mode` (mkdir applies the creation
// mask) and opens it; EEXIST when something took the name first.
platform::UniqueFd MakeFolderAt(int parent, std::string const& name, mode_t mode) {
  // Made 0700 so that no other account can enter before the final mode is set. That mode goes
  // through the descriptor, so it reaches the folder that was opened even if the name has changed
  // hands.
  if (::mkdirat(parent, name.c_str(), 0700) != 0) return platform::UniqueFd();
  platform::UniqueFd fd = OpenFolderAt(parent, name);
  if (fd && ::fchmod(fd.Get(), mode) != 0) return platform::UniqueFd();
  return fd;
}

}  // namespace

// "/a/b" gives "/a" and "b", and "/a" gives "/" and "a". A path without a slash or ending in one
// fails with the outputs untouched; for "." and ".." they are already written when the result is
// false.
bool SafeFile::Split(std::string const& path, std::string& folder, std::string& name) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 >= path.size()) return false;
  folder = slash == 0 ? "/" : path.substr(0, slash);
  name = path.substr(slash + 1);
  return name != "." && name != "..";
}

// "/var/db/x/y" below "/var/db" gives 4 - 2 = 2. The base itself gives 0, just like a path outside
// it.
std::size_t SafeFile::LevelsBelow(std::string const& path, std::string const& base) {
  if (!IsWithin(path, base)) return 0;
  return Components(path).size() - Components(base).size();
}

bool SafeFile::MoveAside(int folder, std::string const& name, std::string& moved) {
  for (int attempt = 0; attempt < 32; ++attempt) {
    std::string candidate = name + ".moved-aside." + RandomSuffix();
    // 255 bytes is the usual limit for one name. The addition takes 13 + 6 = 19, so a name of up
    // to 236 bytes is kept in the candidate and a longer one is left out of it.
    if (candidate.size() > 255) candidate = ".moved-aside." + RandomSuffix();
    if (::renameat2(folder, name.c_str(), folder, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      moved = candidate;
      return true;
    }
    // Only a taken candidate is worth another suffix; with any other error errno is left for the
    // caller.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool SafeFile::IsRegularOrMissing(int folder, std::string const& name) {
  struct stat st;
  // A failure other than a missing entry counts as not regular, so the caller does not go on with
  // a name it could not examine.
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

platform::UniqueFd SafeFile::OpenExistingFolder(std::string const& path, Report& report) {
  std::string rest;
  platform::UniqueFd current = OpenBase(path, rest);
  if (!current) {
    report.error = "Unable to open the folder " + path + ": " + std::strerror(errno);
    return {};
  }
  // The text of the base: empty when the walk starts at "/", because `rest` is then the whole
  // path. The loop adds a slash only where none ends the text, giving "/a", then "/a/b".
  std::string walked = path.substr(0, path.size() - rest.size());
  for (std::string const& component : Components(rest)) {
    walked += (walked.empty() || walked.back() != '/' ? "/" : "") + component;
    platform::UniqueFd next = OpenFolderAt(current.Get(), component);
    struct stat st;
    if (!next) {
      // Kept because the fstatat below may overwrite errno; both the message and the caller need
      // the error of the open.
      int error = errno;
      if (::fstatat(current.Get(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        report.error = "Refusing the folder " + walked + ": it is " + Describe(st);
      else
        report.error = "Unable to open the folder " + walked + ": " + std::strerror(error);
      errno = error;
      return {};
    }
    if (::fstat(next.Get(), &st) != 0 || !UsableSystemFolder(st)) {
      report.error = "Refusing the folder " + walked + ": it is " + Describe(st);
      return {};
    }
    current = std::move(next);
  }
  return current;
}

platform::UniqueFd SafeFile::OpenFolder(std::string const& path, std::size_t ownLevels,
                                        mode_t ownMode, Report& report) {
  std::string rest;
  platform::UniqueFd current = OpenBase(path, rest);
  if (!current) {
    report.error = "Unable to open the folder " + path + ": " + std::strerror(errno);
    return {};
  }
  std::vector<std::string> parts = Components(rest);
  std::string walked = path.substr(0, path.size() - rest.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string const& component = parts[i];
    // Counts from the end: with 5 parts and 2 own levels, indexes 3 and 4 are ours. When
    // `ownLevels` exceeds the number of parts, every level below the base is ours, but the base is
    // never judged.
    bool own = parts.size() - i <= ownLevels;
    walked += (walked.empty() || walked.back() != '/' ? "/" : "") + component;
    // The parent's descriptor stays open during the call, since `current` is replaced only after
    // the call has returned.
    current = OpenChildFolder(current.Get(), component, walked, own, own ? ownMode : 0755, report);
    if (!current) return {};
  }
  return current;
}

// Each round looks at the name, makes the folder if it is missing, and otherwise opens and judges
// it. A round is repeated when the entry changed under the call or was moved aside; after a move
// the next round normally finds the name free and makes the folder. Four rounds bound the work
// when something keeps taking the name.
platform::UniqueFd SafeFile::OpenChildFolder(int parent, std::string const& component,
                                             std::string const& shown, bool own, mode_t mode,
                                             Report& report) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    struct stat st;
    if (::fstatat(parent, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        report.error = "Unable to examine the folder " + shown + ": " + std::strerror(errno);
        return {};
      }
      platform::UniqueFd made = MakeFolderAt(parent, component, mode);
      if (made) return made;
      if (errno == EEXIST) continue;  // taken meanwhile: judge what is there now
      report.error = "Unable to make the folder " + shown + ": " + std::strerror(errno);
      return {};
    }
    platform::UniqueFd next;
    struct stat opened {};
    if (S_ISDIR(st.st_mode)) next = OpenFolderAt(parent, component);
    // The same inode on the same device proves that the opened folder is the one looked at.
    bool same = next && ::fstat(next.Get(), &opened) == 0 && opened.st_ino == st.st_ino &&
                opened.st_dev == st.st_dev;
    if (same && (own ? UsableOwnFolder(opened) : UsableSystemFolder(opened))) return next;
    if (!same && next) continue;  // replaced between the look and the open
    // When nothing was opened, as with a link or a file, only the first look is there to judge.
    struct stat const& judged = same ? opened : st;
    // Something of our own that is no folder is not ours to move either.
    bool ownNonFolder = !S_ISDIR(judged.st_mode) && !S_ISLNK(judged.st_mode) && OwnedByUs(judged);
    // A system level is never moved, whatever is wrong with it. On an own level, a folder of ours
    // with mode 0777 or any link is moved aside, while a regular file of ours ends the call.
    if (!own || ownNonFolder) {
      report.error = "Refusing the folder " + shown + ": it is " + Describe(judged);
      return {};
    }
    std::string moved;
    if (!MoveAside(parent, component, moved)) {
      report.error = "Refusing the folder " + shown + ": it is " + Describe(judged) +
                     " and cannot be moved aside";
      return {};
    }
    report.warnings.push_back("Moved " + shown + " (" + Describe(judged) + ") aside to " + moved);
  }
  report.error = "Unable to make the folder " + shown + ": it keeps changing";
  return {};
}

platform::UniqueFd SafeFile::OpenForAppend(int folder, std::string const& name, mode_t mode,
                                           Report& report, std::string const& shownName) {
  std::string const& shown = shownName.empty() ? name : shownName;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // O_NONBLOCK: a FIFO planted in the name must not stop the open.
    platform::UniqueFd fd(::openat(
        folder, name.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    struct stat st {};
    bool usable = false;
    if (fd) {
      // The link count matters because text appended to a file with a second name would also show
      // up under that other name.
      usable =
          ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && OwnedByUs(st) && st.st_nlink == 1;
    } else if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      report.error = "Unable to open " + shown + ": " + std::strerror(errno);
      return {};
    } else if (S_ISDIR(st.st_mode)) {
      // A folder in the file's place may hold anything: left as it is.
      report.error = "Refusing " + shown + ": it is a folder";
      return {};
    }
    if (usable) {
      // The flag was needed only for the open; the caller gets a descriptor in ordinary blocking
      // mode.
      int flags = ::fcntl(fd.Get(), F_GETFL);
      if (flags >= 0) (void)::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
      return fd;
    }
    fd.Reset();
    std::string moved;
    if (!MoveAside(folder, name, moved)) {
      report.error = "Refusing " + shown + ": it is " + Describe(st) + " and cannot be moved aside";
      return {};
    }
    report.warnings.push_back("Moved " + shown + " (" + Describe(st) + ") aside to " + moved);
    // O_EXCL makes sure that this call creates the file in the name just freed. If something else
    // takes the name first, EEXIST leads to another round, which judges the newcomer. The fchmod
    // afterwards gives the exact mode, which the creation mask may have cut.
    fd.Reset(::openat(folder, name.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                      mode));
    if (fd) {
      (void)::fchmod(fd.Get(), mode);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  report.error = "Unable to open " + shown + ": " + std::strerror(errno);
  return {};
}

platform::UniqueFd SafeFile::OpenForReading(int folder, std::string const& name, Report& report,
                                            std::string const& shownName) {
  std::string const& shown = shownName.empty() ? name : shownName;
  // Without O_NONBLOCK, opening a FIFO for reading would wait until a writer came.
  platform::UniqueFd fd(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd) {
    int error = errno;
    // Returns before any text is written, so a caller can tell a missing file from a refused one
    // by the empty error.
    if (error == ENOENT) return {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      report.error = "Refusing " + shown + ": it is " + Describe(st);
    else
      report.error = "Unable to read " + shown + ": " + std::strerror(error);
    errno = error;
    return {};
  }
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || !OwnedByUs(st) || st.st_nlink != 1) {
    report.error = "Refusing " + shown + ": it is " + Describe(st);
    // The checks above may fail without setting errno, so a definite value keeps a stale ENOENT
    // from passing the refusal off as a missing file.
    errno = EPERM;
    return {};
  }
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

platform::UniqueFd SafeFile::CreateUnique(int folder, std::string const& pattern, mode_t mode,
                                          std::string& name, Report& report) {
  std::string stem = pattern;
  // "log.XXXXXX" becomes the stem "log."; a pattern without the six letters is kept whole and the
  // suffix is added to its end.
  if (stem.size() >= 6 && stem.compare(stem.size() - 6, 6, "XXXXXX") == 0)
    stem.resize(stem.size() - 6);
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string candidate = stem + RandomSuffix();
    // Starts as 0600, so other accounts cannot open the file before its final mode is set.
    platform::UniqueFd fd(::openat(folder, candidate.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) {
      // A file that cannot get its mode is removed again, and `name` is written only on success,
      // so a failed call hands out no name.
      if (::fchmod(fd.Get(), mode) != 0) {
        ::unlinkat(folder, candidate.c_str(), 0);
        break;
      }
      name = candidate;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  report.error = "Unable to create a file like " + pattern + ": " + std::strerror(errno);
  return {};
}
