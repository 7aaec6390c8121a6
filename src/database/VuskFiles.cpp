/*
 * Works out where the database files live, makes their folders, sets owners and modes, copies
 * files, and checks what lies at a database's path before SQLite opens it. Paths are built in
 * steps: vuskiDbPath gives the base, vuskiDatabaseFolder adds the folder and vuskiDatabaseFile the
 * name, joined by vuskiPathAppend. Both kinds of copy write to a temporary name beside the target
 * and rename it into place once it is complete. The functions keep no state between calls; what
 * they share is the file system, which other processes may change between two steps.
 */
#include "database/VuskFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <libgen.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/LogFactory.h"
#include "foundation/MacUtils.h"
#include "foundation/SafeFile.h"
#include "platform/FolderLookup.h"
#include "platform/UniqueFd.h"

namespace {

constexpr char const* dbDir = "vusk";
constexpr char const* dbName = "vusk.db";
constexpr char const* kdwDir = "Velto KDW";
constexpr char const* kdwName = "kdw.db";
constexpr char const* hbSubdir = "cache";
constexpr char const* hbName = "cache.db";
constexpr char const* dbBackupDir = "backup";
constexpr char const* uninstallDir = "Uninstall";

// Counts the two parts without the slash put between them, so a joined path can reach 1025
// characters.
constexpr std::size_t kJoinLimit = 1024;
constexpr std::size_t kCopyChunk = 16384;

// The base folder is looked up without creating it: the database open makes
// it, as root only.
constexpr unsigned char kDontCreate = 0;

gid_t const kDatabaseGroup = 80;

// write may take fewer bytes than it is given, so the loop moves on by what was taken: if 10000 of
// 16384 bytes go out, the next call gets the remaining 6384. An interrupted call is repeated. Any
// other error, or a result of zero, gives false, and part of the data may have been written by
// then.
bool WriteAll(int fd, const unsigned char* data, ssize_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, data, static_cast<size_t>(length));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= written;
  }
  return true;
}

// Gives one entry its owner and mode, acting on one descriptor so that what is
// checked is what is changed.
void SetAccess(const std::string& path, mode_t mode, bool isFolder, bool shared) {
  struct stat before;
  // In a shared folder, where everyone may create entries, a link is examined as a link and then
  // fails the type test; elsewhere it is followed to its target.
  if ((shared ? ::lstat(path.c_str(), &before) : ::stat(path.c_str(), &before)) != 0) return;
  if (isFolder ? !S_ISDIR(before.st_mode) : !S_ISREG(before.st_mode)) return;
  // The entry can change between the check and the open. O_NONBLOCK keeps the open from waiting on
  // a FIFO, and O_NOCTTY keeps a terminal from becoming the controlling one.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (isFolder ? O_DIRECTORY : 0);
  if (shared) flags |= O_NOFOLLOW;
  platform::UniqueFd fd(::open(path.c_str(), flags));
  if (fd.Get() < 0) return;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return;
  // The same device and inode show that the descriptor refers to the entry examined above and not
  // to one that has taken its place.
  if (st.st_dev != before.st_dev || st.st_ino != before.st_ino) return;
  // A second name for the file could be anywhere; in a folder anyone can write
  // to, it is not ours to give away.
  if (shared && !isFolder && st.st_nlink != 1) return;
  // Owner first: changing the owner clears the set-id bits.
  if (::geteuid() == 0 && (st.st_uid != 0 || st.st_gid != kDatabaseGroup))
    (void)::fchown(fd.Get(), 0, kDatabaseGroup);
  (void)::fchmod(fd.Get(), mode);
}

}  // namespace

bool vuskiDbPath(std::string& out) {
  std::string support;
  if (!MacUtils::StdStringFindFolder(platform::kLocalDomain,
                                     platform::kApplicationSupportFolderType, kDontCreate, support))
    return false;
  out = support + "/Velto";
  return true;
}

bool vuskiDatabaseFolder(VuskiDatabase which, std::string& out) {
  std::string base;
  if (!vuskiDbPath(base)) return false;
  switch (which) {
    case VuskiDatabase::kInstalledProducts:
      return vuskiPathAppend(base, dbDir, out);
    case VuskiDatabase::kProductConfiguration:
      return vuskiPathAppend(base, kdwDir, out);
    case VuskiDatabase::kCache: {
      // The cache lies inside the product-configuration folder, so two joins are needed and the
      // result ends in "Velto KDW/cache".
      std::string kdw;
      return vuskiPathAppend(base, kdwDir, kdw) && vuskiPathAppend(kdw, hbSubdir, out);
    }
    case VuskiDatabase::kBackup:
      return vuskiPathAppend(base, dbBackupDir, out);
    case VuskiDatabase::kUninstall:
      return vuskiPathAppend(base, uninstallDir, out);
  }
  return false;
}

char const* vuskiDatabaseFileName(VuskiDatabase which) {
  switch (which) {
    case VuskiDatabase::kInstalledProducts:
    // The backup has the same file name as the live database; only the folder tells them apart.
    case VuskiDatabase::kBackup:
      return dbName;
    case VuskiDatabase::kProductConfiguration:
      return kdwName;
    case VuskiDatabase::kCache:
      return hbName;
    case VuskiDatabase::kUninstall:
      return "";
  }
  return "";
}

bool vuskiDatabaseFile(VuskiDatabase which, std::string& out) {
  if (which == VuskiDatabase::kUninstall) return false;
  std::string folder;
  return vuskiDatabaseFolder(which, folder) &&
         vuskiPathAppend(folder, vuskiDatabaseFileName(which), out);
}

// Leading slashes of `b` are dropped, and a slash is added only when `a` does not end in one:
// "/a/" and "//b" give "/a/b", and an empty `a` with "b" gives "/b". An empty `b` gives `a`
// unchanged. The result is built in a local string, so `out` may be the same object as `a` or `b`.
bool vuskiPathAppend(const std::string& a, const std::string& b, std::string& out) {
  if (a.size() + b.size() > kJoinLimit) return false;
  std::string joined = a;
  if (!b.empty()) {
    std::size_t skip = b.find_first_not_of('/');
    if (joined.empty() || joined.back() != '/') joined += '/';
    if (skip != std::string::npos) joined.append(b, skip, std::string::npos);
  }
  out = std::move(joined);
  return true;
}

bool vuskiPathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a regular file counts as one here; the checks before an open
// use fstatat without following instead.
bool vuskiFileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool vuskiDirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

time_t vuskiGetFileModTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

bool vuskiPathParent(const std::string& path, std::string& out) {
  std::string copy = path;
  // dirname may write into the buffer it is given, hence the copy. A name without a slash gives
  // ".", and "/" gives "/" again, which vuskiCreatePath uses to end its recursion.
  char const* parent = ::dirname(copy.data());
  if (parent && *parent) out = parent;
  return true;
}

vuskStatus vuskiCreateDirectory(const std::string& path) {
  if (::geteuid() != 0) return kVuskStatusAccessDenied;
  // The folder is made private and then opened up, so the process-wide
  // creation mask never has to change (other threads create files too).
  if (::mkdir(path.c_str(), 0700) == 0) {
    // chmod sets the mode exactly, whereas the mode given to mkdir is cut down by the creation
    // mask.
    if (::chmod(path.c_str(), 0775) != 0) return kVuskStatusIOError;
    return kVuskStatusSuccess;
  }
  switch (errno) {
    case EEXIST:
      // Another process may have made the folder first, which is as good as making it here; a file
      // of that name is an error.
      return vuskiDirectoryExists(path) ? kVuskStatusSuccess : kVuskStatusIOError;
    case ENAMETOOLONG:
      return kVuskStatusInvalidArgument;
    case EACCES:
    case EPERM:
      return kVuskStatusAccessDenied;
    default:
      return kVuskStatusIOError;
  }
}

// Climbs to the nearest ancestor that exists and then makes the folders from the top down. With
// only "/a" present, "/a/b/c" leads to "/a/b" being made first and "/a/b/c" after it. The first
// failure ends the whole chain, and folders made before it stay.
vuskStatus vuskiCreatePath(const std::string& path) {
  if (vuskiPathExists(path))
    return vuskiDirectoryExists(path) ? kVuskStatusSuccess : kVuskStatusIOError;
  std::string parent = path;
  vuskiPathParent(path, parent);
  if (parent != path) {
    vuskStatus status = vuskiCreatePath(parent);
    if (status != kVuskStatusSuccess) return status;
  }
  return vuskiCreateDirectory(path);
}

bool vuskiCopyDatabaseFile(const std::string& src, const std::string& dst) {
  platform::UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) return false;
  struct stat st;
  if (::fstat(in.Get(), &st) != 0) return false;

  std::string temporary = dst + ".XXXXXX";
  // mkostemp puts the chosen name into the string and creates the file for its owner alone. It
  // must lie beside `dst`, because a rename replaces a name in one step only within one file
  // system.
  platform::UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (out.Get() < 0) return false;
  bool ok = true;
  unsigned char buffer[kCopyChunk];
  for (;;) {
    ssize_t got = ::read(in.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!WriteAll(out.Get(), buffer, got)) {
      ok = false;
      break;
    }
  }
  // The data has to reach the disk before the rename, or a crash could leave `dst` naming an
  // incomplete file.
  ok = ok && ::fchmod(out.Get(), st.st_mode & 07777) == 0 && ::fsync(out.Get()) == 0;
  // A close can report a late write error, so its result counts. It stands first in the expression
  // so that the descriptor is closed after an earlier failure too.
  ok = ::close(out.Release()) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), dst.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

vuskStatus vuskiSetDbAccess(const std::string& dir, const std::string& name, bool shared) {
  // The sticky bit in 01777 lets everyone create files in the folder, while removing or renaming
  // one is left to its owner, the folder's owner and root. Folder and file are handled
  // independently, so a skipped folder does not keep the file from being set.
  SetAccess(dir, shared ? 01777 : 0755, true, shared);
  std::string file;
  if (vuskiPathAppend(dir, name, file)) SetAccess(file, shared ? 0666 : 0644, false, shared);
  return kVuskStatusSuccess;
}

// The size is taken once, before the open, so bytes appended later are not read. A file that has
// become shorter gives false and leaves `out` at the expected size with only its first part read.
// An empty file is a success with an empty result.
bool vuskiLoadFileContents(const std::string& path, std::vector<unsigned char>& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (st.st_size <= 0) {
    out.clear();
    return true;
  }
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::read(fd.Get(), out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done == out.size();
}

namespace {

constexpr char const* kTemporarySuffix = ".XXXXXX";
constexpr char const* kJournalSuffix = "-journal";
constexpr time_t kStaleTemporaryAge = 60;

// Removes what an interrupted backup left beside `dst`: "<name>.XXXXXX" and
// its journal, regular files untouched for a minute (a younger one may be
// another process's copy in progress).
void RemoveStaleTemporaries(const std::string& dst) {
  std::string folder;
  vuskiPathParent(dst, folder);
  std::string::size_type slash = dst.rfind('/');
  const std::string base = (slash == std::string::npos ? dst : dst.substr(slash + 1)) + ".";
  // The length of a complete temporary name. `base` already ends in the dot that the suffix begins
  // with, hence the minus one: for "vusk.db" it is 8 + 7 - 1 = 14, as in "vusk.db.a1B2c3".
  const std::size_t plain = base.size() + std::strlen(kTemporarySuffix) - 1;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const time_t now = ::time(nullptr);
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.compare(0, base.size(), base) != 0) continue;
    // For "vusk.db" this lets through names of 14 characters, and names of 22 that end in
    // "-journal"; other files that begin alike are kept.
    if (name.size() != plain && !(name.size() == plain + std::strlen(kJournalSuffix) &&
                                  name.compare(plain, std::string::npos, kJournalSuffix) == 0))
      continue;
    std::string path;
    if (!vuskiPathAppend(folder, name, path)) continue;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A modification time in the future gives a negative age, so such a file is kept as well.
    if (now - st.st_mtime < kStaleTemporaryAge) continue;
    ::unlink(path.c_str());
  }
  ::closedir(dir);
}

// Closes its handle on every way out of the scope. sqlite3_close accepts null, and a failed open
// can still hand back a handle that has to be closed.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close(db); }
};

}  // namespace

int vuskiCopyDatabase(sqlite3* source, sqlite3* target) {
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  if (!backup) return sqlite3_errcode(target);
  int rc = SQLITE_OK;
  // 200 attempts with a pause of 10 ms after each busy or locked result make up the 2 s of
  // waiting.
  for (int attempt = 0; attempt < 200; ++attempt) {
    rc = sqlite3_backup_step(backup, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Finishing releases the backup object and its locks, so it is needed after a failed step too.
  int finished = sqlite3_backup_finish(backup);
  // SQLITE_OK from a step means that pages are still to be copied, so it must not pass for a
  // complete copy.
  if (rc != SQLITE_DONE) return rc == SQLITE_OK ? SQLITE_ERROR : rc;
  return finished;
}

bool vuskiBackupDatabaseFile(const std::string& src, const std::string& dst) {
  RemoveStaleTemporaries(dst);
  struct stat st;
  if (::stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  std::string temporary = dst + kTemporarySuffix;
  // This only reserves a unique name. The empty file is closed at once, and SQLite then opens it
  // as an empty database to be filled.
  platform::UniqueFd created(::mkostemp(temporary.data(), O_CLOEXEC));
  if (created.Get() < 0) return false;
  bool ok = ::close(created.Release()) == 0;
  if (ok) {
    Connection source, target;
    ok =
        sqlite3_open_v2(src.c_str(), &source.db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_open_v2(temporary.c_str(), &target.db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
      sqlite3_busy_timeout(source.db, 2000);
      // The copy goes to a temporary name that is synced and renamed into
      // place only when it is whole, and removed otherwise: a journal and
      // syncs of the copy's own would guard nothing.
      ok = sqlite3_exec(target.db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr,
                        nullptr, nullptr) == SQLITE_OK &&
           vuskiCopyDatabase(source.db, target.db) == SQLITE_OK;
    }
    // Closed by hand because the result matters, and before the file is opened again for the sync
    // below. The null afterwards keeps the destructor from closing the handle twice.
    if (target.db && sqlite3_close(target.db) != SQLITE_OK) ok = false;
    target.db = nullptr;
  }
  if (ok) {
    // SQLite's own syncs were turned off for the copy, so the file is opened once more to set its
    // mode and force the data to the disk before the rename.
    platform::UniqueFd out(::open(temporary.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    ok = out.Get() >= 0 && ::fchmod(out.Get(), st.st_mode & 07777) == 0 && ::fsync(out.Get()) == 0;
    ok = out.Get() >= 0 && ::close(out.Release()) == 0 && ok;
  }
  ok = ok && ::rename(temporary.c_str(), dst.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    ::unlink((temporary + kJournalSuffix).c_str());
  }
  return ok;
}

extern "C" vuskStatus vuskBackup(void) {
  std::string source;
  if (!vuskiDatabaseFile(VuskiDatabase::kInstalledProducts, source) || !vuskiFileExists(source))
    return kVuskStatusNotFound;
  std::string folder;
  if (!vuskiDatabaseFolder(VuskiDatabase::kBackup, folder)) return kVuskStatusNotFound;
  // The status of making the folder is returned only when the copy succeeds. A caller who is not
  // root and finds no backup folder therefore gets the I/O error of the copy and not the refusal
  // to make the folder.
  vuskStatus result = kVuskStatusSuccess;
  if (!vuskiDirectoryExists(folder)) result = vuskiCreateDirectory(folder);
  std::string target;
  if (!vuskiPathAppend(folder, dbName, target)) return kVuskStatusNotFound;
  if (!vuskiBackupDatabaseFile(source, target)) return kVuskStatusIOError;
  return result;
}

// A missing live file is no error by itself, since there may never have been one; a backup is the
// sign that there was. Only the presence of the files is tested, not what they contain.
extern "C" vuskStatus vuskVerifyIntegrity(void) {
  std::string live;
  if (!vuskiDatabaseFile(VuskiDatabase::kInstalledProducts, live)) return kVuskStatusSuccess;
  if (vuskiFileExists(live)) return kVuskStatusSuccess;
  std::string backup;
  if (!vuskiDatabaseFile(VuskiDatabase::kBackup, backup)) return kVuskStatusSuccess;
  return vuskiFileExists(backup) ? kVuskStatusIntegrityError : kVuskStatusSuccess;
}

namespace {

vuskStatus ModTime(VuskiDatabase which, time_t* out) {
  if (!out) return kVuskStatusInvalidArgument;
  std::string file;
  // Existence is tested first because vuskiGetFileModTime answers 0 for a file it cannot examine,
  // and a caller would take that for a time.
  if (!vuskiDatabaseFile(which, file) || !vuskiFileExists(file)) return kVuskStatusNotFound;
  *out = vuskiGetFileModTime(file);
  return kVuskStatusSuccess;
}

}  // namespace

extern "C" vuskStatus vuskGetLastModTime(time_t* out) {
  return ModTime(VuskiDatabase::kInstalledProducts, out);
}

extern "C" vuskStatus kdwGetLastModTime(time_t* out) {
  return ModTime(VuskiDatabase::kProductConfiguration, out);
}

extern "C" vuskStatus kdwCacheGetLastModTime(time_t* out) {
  return ModTime(VuskiDatabase::kCache, out);
}

// ---------------------------------------------------------------------------
// Checks before SQLite opens a file by its path

namespace {

// The suffixes of the files SQLite opens beside a database.
char const* const kCompanions[] = {"", "-journal", "-wal", "-shm"};

void WriteToLog(LogAppender::LogLevel level, std::string const& text) {
  if (Logger* logger = LogFactory::Instance()->GetLogger(LogFactory::kApplicationLogName))
    logger->AppendToLog(level, text);
}

// The database folder, walked without following a link. As root, the levels
// below the Application Support folder are ours: one planted there is moved
// aside and made anew.
platform::UniqueFd OpenDatabaseFolder(std::string const& dir, SafeFile::Report& report) {
  if (::geteuid() != 0) return SafeFile::OpenExistingFolder(dir, report);
  std::string base, support, last;
  // Stays 0 when the base folder cannot be found or split, so that no level is claimed as ours.
  std::size_t own = 0;
  if (vuskiDbPath(base) && SafeFile::Split(base, support, last))
    own = SafeFile::LevelsBelow(dir, support);
  return SafeFile::OpenFolder(dir, own, 0775, report);
}

}  // namespace

void vuskiWarn(const std::string& text) { WriteToLog(LogAppender::kLogWarning, text); }

vuskStatus vuskiCheckDatabaseFiles(const std::string& dir, const std::string& name, bool shared) {
  SafeFile::Report report;
  platform::UniqueFd folder = OpenDatabaseFolder(dir, report);
  // The warnings are written before the result is tested, so that what was moved ahead of a
  // refusal is logged too.
  for (std::string const& warning : report.warnings) vuskiWarn(warning);
  if (!folder) {
    WriteToLog(LogAppender::kLogError, report.error);
    return kVuskStatusIOError;
  }
  for (char const* suffix : kCompanions) {
    std::string entry = name + suffix;
    struct stat st;
    // Looked up relative to the open folder, so a change to the path leading there has no effect.
    // An entry that cannot be examined, as when it does not exist, is passed over; a regular file
    // passes too, but in a shared folder only with a single name.
    if (::fstatat(folder.Get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        (S_ISREG(st.st_mode) && (!shared || st.st_nlink == 1)))
      continue;
    // A FIFO would hang the open, a device, link or second name would take
    // the writes elsewhere; none can be a file SQLite wrote here.
    std::string moved;
    if (!SafeFile::MoveAside(folder.Get(), entry, moved)) {
      WriteToLog(LogAppender::kLogError,
                 "Refusing the database file " + dir + "/" + entry + ": it is not a regular file");
      return kVuskStatusIOError;
    }
    vuskiWarn("Moved " + dir + "/" + entry + " (not a regular file with one name) aside to " +
              moved);
  }
  return kVuskStatusSuccess;
}

vuskStatus vuskiMoveDatabaseAside(const std::string& dir, const std::string& name,
                                  std::string& moved) {
  SafeFile::Report report;
  platform::UniqueFd folder = OpenDatabaseFolder(dir, report);
  // The database goes first, because the files beside it take their new names from `moved`. SQLite
  // finds a journal by the database's name plus a suffix, so the set still belongs together
  // afterwards.
  if (!folder || !SafeFile::MoveAside(folder.Get(), name, moved)) return kVuskStatusIOError;
  // Its journal belongs to the file moved, not to the one made anew.
  for (char const* suffix : {"-journal", "-wal", "-shm"}) {
    std::string entry = name + suffix;
    struct stat st;
    // RENAME_NOREPLACE makes the rename fail rather than overwrite a file that already has the new
    // name.
    if (::fstatat(folder.Get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      (void)::renameat2(folder.Get(), entry.c_str(), folder.Get(), (moved + suffix).c_str(),
                        RENAME_NOREPLACE);
  }
  return kVuskStatusSuccess;
}
