#include "foundation/FileSystemUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "foundation/FileSystemVolume.h"
#include "foundation/MacUtils.h"
#include "platform/FileIdentity.h"
#include "platform/FileMetadata.h"
#include "platform/FileRename.h"
#include "platform/MacErrors.h"
#include "platform/UniqueFd.h"

namespace {

constexpr size_t kMaxPathLength = 1024;
constexpr size_t kMaxComponentLength = 255;
constexpr size_t kCopyBlock = 16384;
// Files from this size on have their space reserved before the copy.
constexpr off_t kReserveFrom = off_t(1) << 20;

// A text with a zero byte inside would make the OS act on a shorter path.
bool Usable(FileSystemPath const& path) {
  return path.AsUTF8String().find('\0') == std::string::npos;
}

const char* Native(FileSystemPath const& path) { return path.AsUTF8String().c_str(); }

bool LStat(FileSystemPath const& path, struct stat& st) {
  return Usable(path) && ::lstat(path.AsUTF8String().c_str(), &st) == 0;
}

bool IsRegular(FileSystemPath const& path) {
  struct stat st;
  return LStat(path, st) && S_ISREG(st.st_mode);
}

// Copies the data fork to its end. The kernel copies within the file system
// where it can (copy_file_range), else blocks of 16 KB go through user space.
bool CopyData(int from, int to, off_t size) {
  bool kernelCopy = true;
  off_t copied = 0;
  while (kernelCopy) {
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
    if (n > 0) {
      copied += n;
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // Not supported between these files: copy through user space from where
    // the kernel stopped.
    if (copied == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EBADF))
      kernelCopy = false;
    else
      return false;
  }
  (void)size;
  std::vector<unsigned char> buffer(kCopyBlock);
  for (;;) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!FileSystemUtils::WriteAll(to, buffer.data(), size_t(n))) return false;
  }
}

// Six characters as mktemp chooses them.
void FillRandom(std::string& text, size_t from, size_t count) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[16];
  size_t have = 0;
  while (have < count) {
    ssize_t n = ::getrandom(random + have, count - have, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the kernel's generator the time and pid still vary the name.
      for (size_t i = have; i < count; ++i)
        random[i] = (unsigned char)(::getpid() * 31 + ::time(nullptr) + i * 7919);
      break;
    }
    have += size_t(n);
  }
  for (size_t i = 0; i < count; ++i) text[from + i] = kChars[random[i] % (sizeof(kChars) - 1)];
}

// The state of the test seam (FileSystemFaults). `gArmed` is false unless a
// test has set something, so the unarmed path takes no lock.
std::atomic<unsigned long> gOperationCount{0};
std::atomic<bool> gArmed{false};
std::atomic<unsigned long> gFailAt{0};
std::atomic<bool> gInjected{false};
std::atomic<std::size_t> gReadSizeLimit{0};
std::mutex gHookMutex;
FileSystemFaults::OperationHook gOperationHook;
FileSystemFaults::RenameHook gRenameHook;

void UpdateArmed() {
  gArmed = gFailAt.load() != 0 || gReadSizeLimit.load() != 0 || bool(gOperationHook) ||
           bool(gRenameHook);
}

}  // namespace

unsigned long FileSystemFaults::OperationCount() { return gOperationCount.load(); }

void FileSystemFaults::FailNthOperation(unsigned long k) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gInjected = false;
  gFailAt = k == 0 ? 0 : gOperationCount.load() + k;
  UpdateArmed();
}

bool FileSystemFaults::HasInjectedFailure() { return gInjected.load(); }

void FileSystemFaults::SetOperationHook(OperationHook hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gOperationHook = std::move(hook);
  UpdateArmed();
}

void FileSystemFaults::SetBeforeRenameHook(RenameHook hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gRenameHook = std::move(hook);
  UpdateArmed();
}

void FileSystemFaults::SetReadSizeLimit(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gReadSizeLimit = bytes;
  UpdateArmed();
}

void FileSystemFaults::Reset() {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gFailAt = 0;
  gInjected = false;
  gReadSizeLimit = 0;
  gOperationHook = nullptr;
  gRenameHook = nullptr;
  gOperationCount = 0;
  gArmed = false;
}

bool FileSystemFaults::Enter(Operation operation, FileSystemPath const& path) {
  unsigned long number = gOperationCount.fetch_add(1, std::memory_order_relaxed) + 1;
  if (!gArmed.load(std::memory_order_acquire)) return true;
  OperationHook hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    if (gFailAt.load() == number) {
      gFailAt = 0;
      gInjected = true;
      UpdateArmed();
      errno = EIO;
      return false;
    }
    hook = gOperationHook;
  }
  if (hook) hook(operation, path.AsUTF8String());
  return true;
}

void FileSystemFaults::BeforeRename(FileSystemPath const& from, FileSystemPath const& to) {
  if (!gArmed.load(std::memory_order_acquire)) return;
  RenameHook hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gRenameHook;
  }
  if (hook) hook(from.AsUTF8String(), to.AsUTF8String());
}

std::size_t FileSystemFaults::ReadSizeLimit() { return gReadSizeLimit.load(); }

int FileSystemUtils::ValidateUTF8FullPathString(std::string const& text) {
  if (text.empty() || text[0] != '/') return 3;
  if (text.find('\0') != std::string::npos) return 3;
  if (text.size() > kMaxPathLength) return 2;
  size_t start = 1;
  for (;;) {
    size_t slash = text.find('/', start);
    size_t length = (slash == std::string::npos ? text.size() : slash) - start;
    if (length > kMaxComponentLength) return 2;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return 0;
}

bool FileSystemUtils::Exists(FileSystemPath const& path) {
  struct stat st;
  return LStat(path, st);
}

bool FileSystemUtils::IsVolumeRoot(FileSystemPath const& path, bool& isRoot) {
  FileSystemVolume volume(path);
  FileSystemPath root("/");
  volume.RootPath(root);
  isRoot = root == path;
  return true;
}

bool FileSystemUtils::GetRemovableDrives(std::vector<std::string>&) { return false; }

bool FileSystemUtils::ExpandInlineFolderTokens(std::string const&, FileSystemPath&) {
  return false;
}

bool FileSystemUtils::IsDirectory(FileSystemPath const& path, bool& isDirectory) {
  struct stat st;
  if (!LStat(path, st)) return false;
  isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileSystemUtils::GetItemOwnerGroup(FileSystemPath const& path, unsigned int& owner,
                                        unsigned int& group) {
  struct stat st;
  if (!LStat(path, st)) return false;
  owner = st.st_uid;
  group = st.st_gid;
  return true;
}

bool FileSystemUtils::SetWorkingDirectory(FileSystemPath const& path) {
  return Usable(path) && ::chdir(Native(path)) == 0;
}

bool FileSystemUtils::ChildrenForDirectory(FileSystemPath const& folder,
                                           std::vector<FileSystemPath>& children) {
  if (!Usable(folder)) return false;
  DIR* dir = ::opendir(Native(folder));
  if (!dir) return false;
  children.clear();
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      bool ok = errno == 0;
      ::closedir(dir);
      return ok;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    FileSystemPath child = folder;
    child.AppendUTF8Segment(name);
    children.push_back(child);
  }
}

bool FileSystemUtils::GetTempDirectory(FileSystemPath& path) {
  path = FileSystemPath("/tmp");
  return true;
}

bool FileSystemUtils::DeleteFile(FileSystemPath const& path, bool) {
  return FileSystemFaults::Enter(FileSystemFaults::Operation::kDeleteFile, path) && Usable(path) &&
         std::remove(Native(path)) == 0;
}

bool FileSystemUtils::LoadFileContents(FileSystemPath const& path,
                                       std::vector<unsigned char>& contents) {
  if (!FileSystemFaults::Enter(FileSystemFaults::Operation::kLoadFileContents, path)) return false;
  if (!Usable(path)) return false;
  struct stat st;
  if (::stat(Native(path), &st) != 0) return false;
  if (st.st_size <= 0) {
    contents.clear();
    return true;
  }
  platform::UniqueFd fd(::open(Native(path), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  const size_t size = size_t(st.st_size);
  contents.assign(size, 0);
  // One read may deliver less than asked (large files, signals, pipes).
  const size_t limit = FileSystemFaults::ReadSizeLimit();
  size_t done = 0;
  while (done < size) {
    size_t ask = size - done;
    if (limit != 0 && ask > limit) ask = limit;
    ssize_t n = ::read(fd.Get(), contents.data() + done, ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return done == size;
}

bool FileSystemUtils::CopyFile(FileSystemPath const& source, FileSystemPath const& destination) {
  if (!FileSystemFaults::Enter(FileSystemFaults::Operation::kCopyFile, source)) return false;
  if (!Usable(source) || !Usable(destination)) return false;
  platform::FileIdentity identity;
  if (platform::IdentifyFile(source.AsUTF8String(), identity) != platform::kNoErr) return false;
  FileSystemPath parent = destination.Parent();
  struct stat parentStatus;
  if (::stat(Native(parent), &parentStatus) != 0 || !S_ISDIR(parentStatus.st_mode)) return false;
  // The Mac keeps names as Unicode: a name that is not UTF-8 cannot be made.
  std::string hfsName;
  MacUtils::ConvertPOSIXNameToHFSName(destination.NameAsUTF8String(), hfsName);
  try {
    MacUtils::UTF8StringToVectorUniChar(hfsName);
  } catch (std::runtime_error const&) {
    return false;
  }

  platform::UniqueFd from(::open(Native(source), O_RDONLY | O_CLOEXEC));
  if (from.Get() < 0) return false;
  struct stat st;
  if (::fstat(from.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  platform::FinderInfo finderInfo;
  if (platform::ReadFinderInfo(from.Get(), finderInfo) != platform::kNoErr) return false;
  platform::SetFinderFlags(finderInfo,
                           platform::GetFinderFlags(finderInfo) & ~platform::kHasBeenInited);
  std::vector<uint8_t> resourceFork;
  if (platform::ReadResourceFork(from.Get(), resourceFork) != platform::kNoErr) return false;

  // Created exclusively, never through a link, and private until complete, so
  // that nobody can plant or read the copy in a shared folder such as /tmp.
  platform::UniqueFd to(
      ::open(Native(destination), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (to.Get() < 0) return false;
  CreatedFileGuard created(destination.AsUTF8String());

  // As root the copy takes the source's owner; what the new file was given
  // (the parent's set-group-id bit and default ACL and the umask all have
  // their say, so it is read, not assumed) tells which of the owner and the
  // mode need changing. Reading it costs less than a change that changes
  // nothing. Others cannot give files away, and only set the mode.
  bool const asRoot = ::geteuid() == 0;
  struct stat made;
  if (asRoot && ::fstat(to.Get(), &made) != 0) return false;

  // Reserving the final size first makes a full disk fail before any copying
  // of a large file; a small one fails on its first write just as early, so
  // it is spared the call.
  if (st.st_size >= kReserveFrom &&
      ::fallocate(to.Get(), FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT))
    return false;
  if (!CopyData(from.Get(), to.Get(), st.st_size)) return false;
  if (!resourceFork.empty() &&
      platform::WriteResourceFork(to.Get(), resourceFork) != platform::kNoErr)
    return false;
  // An empty Finder record is written as no attribute, which a file made a
  // moment ago does not have.
  bool const blankFinderInfo =
      std::all_of(finderInfo.begin(), finderInfo.end(), [](uint8_t byte) { return byte == 0; });
  if (!blankFinderInfo && platform::WriteFinderInfo(to.Get(), finderInfo) != platform::kNoErr)
    return false;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(to.Get(), times) != 0) return false;
  // The owner first: chown clears the set-id bits that the mode then sets.
  if (asRoot && (made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
      ::fchown(to.Get(), st.st_uid, st.st_gid) != 0)
    return false;
  if ((!asRoot || (made.st_mode & 07777) != (st.st_mode & 07777)) &&
      ::fchmod(to.Get(), st.st_mode & 07777) != 0)
    return false;
  if (!to.Close()) return false;
  created.Keep();
  return true;
}

bool FileSystemUtils::CopyFileToTemp(FileSystemPath const& source, FileSystemPath& copy) {
  if (!Exists(source) || !IsRegular(source)) return false;
  FileSystemPath temp("/tmp");
  FileSystemPath name("/tmp");
  if (!GetTempDirectory(temp) || !TempFilenameInDirectory(temp, name)) return false;
  if (!CopyFile(source, name)) return false;
  copy = name;
  return true;
}

bool FileSystemUtils::MoveFile(FileSystemPath const& source, FileSystemPath const& destination) {
  if (!FileSystemFaults::Enter(FileSystemFaults::Operation::kMoveFile, source)) return false;
  if (!Exists(source) || Exists(destination) || !IsRegular(source)) return false;
  FileSystemFaults::BeforeRename(source, destination);
  // Never replaces a file that appeared at the destination since the test.
  int error = platform::RenameNoReplace(source.AsUTF8String(), destination.AsUTF8String());
  if (error == 0) return true;
  if (error == platform::mac_errno::kEEXIST) return false;
  if (!CopyFile(source, destination)) return false;
  if (DeleteFile(source, false)) return true;
  DeleteFile(destination, false);
  return false;
}

bool FileSystemUtils::SwapFiles(FileSystemPath const& first, FileSystemPath const& second) {
  if (!FileSystemFaults::Enter(FileSystemFaults::Operation::kSwapFiles, first)) return false;
  if (!Exists(first) || !Exists(second) || !IsRegular(first) || !IsRegular(second)) return false;
  platform::FileIdentity a, b;
  if (platform::IdentifyFile(first.AsUTF8String(), a) != platform::kNoErr ||
      platform::IdentifyFile(second.AsUTF8String(), b) != platform::kNoErr)
    return false;
  if (platform::ExchangeFiles(first.AsUTF8String(), second.AsUTF8String()) == 0) return true;

  FileSystemPath temp = first;
  if (!FileSystemUtilsMac::MoveFileToSiblingTemp(first, temp)) return false;
  if (MoveFile(second, first)) {
    if (MoveFile(temp, second)) return true;
    if (!MoveFile(first, second))
      throw std::runtime_error("Unable to restore both files in failed SwapFiles operation.");
    if (!MoveFile(temp, first))
      throw std::runtime_error("Unable to restore file in failed SwapFiles operation.");
    return false;
  }
  if (!MoveFile(temp, first))
    throw std::runtime_error("Unable to restore first file in failed SwapFiles operation.");
  return false;
}

bool FileSystemUtils::TempFilenameInDirectory(FileSystemPath const& folder, FileSystemPath& name) {
  if (!Usable(folder)) return false;
  FileSystemPath candidate = folder;
  candidate.AppendUTF8Segment(".tempXXXXXX");
  std::string text = candidate.AsUTF8String();
  const size_t at = text.size() - 6;
  // As mktemp: try names until one is free (or give up like it does).
  for (int attempt = 0; attempt < 100; ++attempt) {
    FillRandom(text, at, 6);
    struct stat st;
    if (::lstat(text.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return false;
    name = FileSystemPath(text);
    return true;
  }
  return false;
}

bool FileSystemUtils::WriteAll(int fd, void const* data, std::size_t size) {
  auto const* bytes = static_cast<unsigned char const*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    bytes += written;
    size -= std::size_t(written);
  }
  return true;
}

bool FileSystemUtils::ReadAll(int fd, std::string& content) {
  content.clear();
  char chunk[16384];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.append(chunk, std::size_t(got));
  }
}

CreatedFileGuard::~CreatedFileGuard() {
  if (!path_.empty()) ::unlink(path_.c_str());
}
