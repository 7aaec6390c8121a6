/*
 * Answers questions about volumes by joining the kernel's mount table, file-system figures and
 * device data with declarations from a text file below the system root, which take precedence.
 * StatVolume and ReadVolumeFacts both begin with Locate, which finds the mount and the deepest
 * declared folder that hold a path; ListVolumeRoots goes through the two lists directly. The mount
 * table is cached for the process behind a mutex, while the declaration file is read afresh each
 * time it is needed. Results are built in locals and handed over only on success.
 */
#include "platform/Volumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/MacErrors.h"
#include "platform/SystemRoot.h"

namespace platform {
namespace {

constexpr const char* kDeclarationFile = "/etc/simulated-volumes.conf";

struct MountEntry {
  std::string mountPoint;
  std::string source;
  std::string type;
  unsigned major = 0;
  unsigned minor = 0;
};

// What Locate finds out about a path. `mount` is filled for a declared volume too, since it
// supplies the facts that the declaration leaves out.
struct Located {
  std::string real;  // real path of the examined path
  MountEntry mount;  // the mounted file system that holds it
  std::optional<VolumeDeclaration> declared;
  std::string declaredRoot;  // real path of the declared root, when declared
  struct statvfs vfs {};
};

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A blank is written as \040: 0 * 64 + 4 * 8 + 0 = 32. Limiting the first digit to 3 keeps the
    // value within one byte, as \377 is 255.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
        text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
      out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                      (text[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits each line at blanks first and undoes the escapes field by field afterwards; the other way
// round, a mount point with a blank in its name would fall apart into two fields. Lines that do
// not fit the format are skipped.
std::vector<MountEntry> ParseMountTable(const std::string& text) {
  std::vector<MountEntry> entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string part;
    while (fields >> part) parts.push_back(part);
    if (parts.size() < 7) continue;
    // A varying number of optional fields comes before the lone dash, so the type and the source
    // are found from the dash and not by a fixed index. The three parts asked for are the dash and
    // these two.
    auto dash = std::find(parts.begin() + 6, parts.end(), "-");
    if (dash == parts.end() || parts.end() - dash < 3) continue;
    MountEntry entry;
    entry.mountPoint = Unescape(parts[4]);
    entry.type = Unescape(*(dash + 1));
    entry.source = Unescape(*(dash + 2));
    if (std::sscanf(parts[2].c_str(), "%u:%u", &entry.major, &entry.minor) != 2) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The mount table, parsed once and kept while it stays the same: the kernel
// marks the open table file with a priority event after every mount and
// unmount in this process's namespace, and only then is the file read and
// parsed again. A volume query asks for the table several times, and the
// installer asks many volume questions.
class MountTableCache {
 public:
  // Gives out a copy, so a caller can walk the table without the lock while another thread
  // refreshes it. A failure to open or read gives an empty list, and the next call opens the file
  // again.
  std::vector<MountEntry> Read() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A forked child has a table file of its own, not one shared with its
    // parent (whose reads would move the same file position).
    if (fd_ >= 0 && owner_ != ::getpid()) {
      ::close(fd_);
      fd_ = -1;
    }
    // Changed() uses up the kernel's event, so a true answer has to lead to a new read; otherwise
    // the change would go unnoticed until the next mount or unmount.
    if (fd_ >= 0 && !Changed()) return entries_;
    if (fd_ < 0) {
      fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
      owner_ = ::getpid();
    }
    if (fd_ < 0) return {};
    std::string text;
    if (!ReadAll(text)) {
      ::close(fd_);
      fd_ = -1;
      return {};
    }
    entries_ = ParseMountTable(text);
    return entries_;
  }

 private:
  // Polling takes the event in: a change made after it is seen by the next poll.
  bool Changed() {
    pollfd table{fd_, POLLPRI, 0};
    int ready;
    do {
      // The timeout of 0 only asks for the present state and does not wait.
      ready = ::poll(&table, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // Poll errors count as a change too: one read too many costs a little time, while a missed
    // change would leave old mounts in the cache.
    return ready != 0 || (table.revents & (POLLPRI | POLLERR | POLLNVAL)) != 0;
  }

  bool ReadAll(std::string& text) {
    // The descriptor stays open between reads and stands at the end after the last one, so the
    // position goes back to the start.
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    char buffer[8192];
    for (;;) {
      ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return true;
      text.append(buffer, static_cast<size_t>(got));
    }
  }

  std::mutex mutex_;
  int fd_ = -1;
  pid_t owner_ = 0;
  std::vector<MountEntry> entries_;
};

std::vector<MountEntry> ReadMountTable() {
  // Never destroyed: threads may still ask while the process exits.
  static MountTableCache* const cache = new MountTableCache;
  return cache->Read();
}

// Whether `path` is `root` or lies below it. The character after the root must be a slash, so
// "/Volumes/A" holds "/Volumes/A/x" but not "/Volumes/AB". The root "/" has a case of its own
// because it already ends in that slash.
bool Holds(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::optional<std::string> RealPath(const std::string& path) {
  // With a null buffer realpath allocates its result with malloc, so free releases it.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// A value other than 0 or 1 leaves the flag undeclared, and the fact found on the system applies
// instead.
std::optional<bool> ParseFlag(const std::string& value) {
  if (value == "1") return true;
  if (value == "0") return false;
  return std::nullopt;
}

// Splits a declaration line into blank-separated words; double quotes group
// blanks into a word and are removed (\" and \\ inside quotes stand for
// themselves). nullopt for an unterminated quote.
std::optional<std::vector<std::string>> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, inQuotes = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (inQuotes) {
      // A backslash before any other character is kept as it stands.
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        word.push_back(line[++i]);
      } else if (c == '"') {
        inQuotes = false;
      } else {
        word.push_back(c);
      }
    } else if (c == '"') {
      // Marking the word as begun here lets "" count as an empty word. Quotes may also open in
      // mid-word: name="My Disk" becomes the single word name=My Disk.
      inQuotes = inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inQuotes) return std::nullopt;
  if (inWord) words.push_back(std::move(word));
  return words;
}

bool IsNetworkType(const std::string& type) {
  static const char* const kNetwork[] = {
      "nfs",         "nfs4",       "cifs",       "smb3",      "smbfs",       "ncpfs",
      "afs",         "coda",       "9p",         "ceph",      "glusterfs",   "lustre",
      "afpfs",       "davfs",      "fuse.sshfs", "fuse.s3fs", "fuse.rclone", "fuse.glusterfs",
      "fuse.davfs2", "fuse.afpfs", "fuse.ceph"};
  for (const char* network : kNetwork)
    if (type == network) return true;
  return false;
}

// File systems through which the kernel shows its own state: they hold no
// files of users and are no volumes that a Mac would list.
bool IsKernelInterfaceType(const std::string& type) {
  static const char* const kKernel[] = {
      "proc",        "sysfs",   "devtmpfs",   "devpts", "cgroup",   "cgroup2",   "mqueue",
      "debugfs",     "tracefs", "securityfs", "pstore", "bpf",      "configfs",  "fusectl",
      "binfmt_misc", "autofs",  "hugetlbfs",  "nsfs",   "efivarfs", "selinuxfs", "rpc_pipefs"};
  for (const char* kernel : kKernel)
    if (type == kernel) return true;
  return false;
}

bool IsCaseInsensitiveType(const std::string& type) {
  static const char* const kInsensitive[] = {"vfat",  "msdos",   "exfat", "ntfs",
                                             "ntfs3", "hfsplus", "hfs"};
  for (const char* insensitive : kInsensitive)
    if (type == insensitive) return true;
  return false;
}

// Asks for the flag of this one folder. A folder that cannot be opened, or a file system that does
// not answer the request, counts as having no such flag.
bool HasCasefoldFlag(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool casefold = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  ::close(fd);
  return casefold;
}

// Gives false for a source that is no block device, and nullopt when sysfs has no answer for one
// that is.
std::optional<bool> RemovableFromSysfs(const MountEntry& mount) {
  struct stat st;
  // Only a block device can be a removable medium; tmpfs, overlay, proc and
  // network sources are not.
  if (mount.source.empty() || mount.source[0] != '/' || ::stat(mount.source.c_str(), &st) != 0 ||
      !S_ISBLK(st.st_mode))
    return false;
  // The entry named by major and minor number is a link into the device tree; its real path is
  // needed because the step from a partition to its disk goes by the folder names.
  auto device = RealPath("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                         std::to_string(minor(st.st_rdev)));
  if (!device) return std::nullopt;
  std::string disk = *device;
  struct stat partition;
  // The removable flag belongs to the whole disk. A folder with a `partition` file is one level
  // too deep, so a path ending in sda/sda1 is cut to end in sda.
  if (::stat((disk + "/partition").c_str(), &partition) == 0)
    disk = disk.substr(0, disk.rfind('/'));
  std::ifstream in(disk + "/removable");
  std::string value;
  if (!(in >> value)) return std::nullopt;
  return value == "1";
}

// The label udev gives the device, with its \xNN escapes undone.
std::optional<std::string> LabelOf(const std::string& source) {
  if (source.empty() || source[0] != '/') return std::nullopt;
  auto device = RealPath(source);
  if (!device) return std::nullopt;
  const std::string folder = "/dev/disk/by-label";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> label;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The entries are links named by label. Both sides are compared by real path, so a source that
    // is itself a link still finds its label.
    auto target = RealPath(folder + "/" + name);
    if (!target || *target != *device) continue;
    std::string text;
    for (size_t i = 0; i < name.size(); ++i) {
      // A blank in a label appears as \x20: "20" read in base 16 is 32, and the index then skips
      // the three characters after the backslash.
      if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
        text.push_back(static_cast<char>(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16)));
        i += 3;
      } else {
        text.push_back(name[i]);
      }
    }
    label = text;
    break;
  }
  ::closedir(dir);
  return label;
}

// The mount entry holding `real` (a real path): the deepest mount point, the
// later of two entries at one folder (it covers the earlier).
std::optional<MountEntry> MountHolding(const std::string& real) {
  std::optional<MountEntry> best;
  for (auto& entry : ReadMountTable()) {
    if (!Holds(entry.mountPoint, real)) continue;
    // Two mount points of equal length that both hold `real` are the same folder, so >= lets the
    // later mount win.
    if (!best || entry.mountPoint.size() >= best->mountPoint.size()) best = entry;
  }
  return best;
}

// Returns 0 or a Mac error number. `out` may be partly filled after an error, so callers use it
// only after 0.
int Locate(const std::string& path, Located& out) {
  // The C calls below would stop at a null character and examine a shorter path than the one
  // given.
  if (path.find('\0') != std::string::npos) return mac_errno::kEINVAL;
  if (::statvfs(path.c_str(), &out.vfs) != 0) return MacErrnoFromErrno(errno);
  auto real = RealPath(path);
  if (!real) return MacErrnoFromErrno(errno);
  out.real = *real;
  if (auto mount = MountHolding(out.real)) {
    out.mount = *mount;
  } else {
    // Without a mount table, the root of the device is the highest folder on it.
    struct stat st, up;
    if (::stat(out.real.c_str(), &st) != 0) return MacErrnoFromErrno(errno);
    std::string root = out.real;
    // Climbs as long as the parent has the same device number: if /mnt/usb is a device of its own,
    // /mnt/usb/a/b ends at /mnt/usb.
    while (root != "/") {
      std::string parent = root.substr(0, root.rfind('/'));
      if (parent.empty()) parent = "/";
      if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
      root = parent;
    }
    // The type and the source stay empty here, so the volume counts as local and not removable
    // unless a declaration says otherwise.
    out.mount.mountPoint = root;
    out.mount.major = major(st.st_dev);
    out.mount.minor = minor(st.st_dev);
  }
  size_t bestLength = 0;
  for (auto& declaration : ReadVolumeDeclarations()) {
    auto root = RealPath(SystemRoot::Resolve(declaration.macPath));
    // A declared folder that does not exist has no real path and is passed over.
    if (!root || !Holds(*root, out.real)) continue;
    // A file system mounted inside a declared folder is a volume of its own.
    if (root->size() < out.mount.mountPoint.size() && Holds(*root, out.mount.mountPoint)) continue;
    // The deepest declared folder wins, and of two declarations of the same folder the first, as
    // only a longer path replaces the one found.
    if (!out.declared || root->size() > bestLength) {
      out.declared = declaration;
      out.declaredRoot = *root;
      bestLength = root->size();
    }
  }
  return 0;
}

}  // namespace

std::vector<VolumeDeclaration> ParseVolumeDeclarations(std::string_view text) {
  std::vector<VolumeDeclaration> declarations;
  size_t start = 0;
  // After the last line `start` is one past the size, which ends the loop. A text that ends in a
  // newline gives one more, blank line, which is skipped below.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    auto words = SplitWords(line);
    // Only a line that begins with an absolute path declares a volume; blank lines, lines with an
    // open quote and any other text are passed over without an error.
    if (!words || words->empty() || (*words)[0].empty() || (*words)[0][0] != '/') continue;
    VolumeDeclaration declaration;
    declaration.macPath = (*words)[0];
    while (declaration.macPath.size() > 1 && declaration.macPath.back() == '/')
      declaration.macPath.pop_back();
    // Words without "=" and unknown keys are ignored. An empty type is ignored as well, whereas an
    // empty name is taken as the name.
    for (size_t i = 1; i < words->size(); ++i) {
      const std::string& fact = (*words)[i];
      size_t equals = fact.find('=');
      if (equals == std::string::npos) continue;
      std::string key = fact.substr(0, equals), value = fact.substr(equals + 1);
      if (key == "local")
        declaration.local = ParseFlag(value);
      else if (key == "writable")
        declaration.writable = ParseFlag(value);
      else if (key == "case-sensitive")
        declaration.caseSensitive = ParseFlag(value);
      else if (key == "removable")
        declaration.removable = ParseFlag(value);
      else if (key == "name")
        declaration.name = value;
      else if (key == "type" && !value.empty())
        declaration.typeName = value;
    }
    declarations.push_back(std::move(declaration));
  }
  return declarations;
}

std::vector<VolumeDeclaration> ReadVolumeDeclarations() {
  std::ifstream in(SystemRoot::Resolve(kDeclarationFile), std::ios::binary);
  // A file that cannot be opened means that nothing is declared; it is not an error.
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseVolumeDeclarations(text.str());
}

int StatVolume(const std::string& path, VolumeStatus& status) {
  Located located;
  if (int error = Locate(path, located)) return error;
  VolumeStatus result;
  result.simulated = located.declared.has_value();
  result.mountPoint = result.simulated ? located.declaredRoot : located.mount.mountPoint;
  // The source and the block counts are those of the real file system, even for a declared volume.
  result.source = located.mount.source;
  result.typeName = result.simulated && located.declared->typeName ? *located.declared->typeName
                                                                   : located.mount.type;
  // statvfs counts its blocks in units of f_frsize; f_bsize stands in only when that is 0.
  result.blockSize = located.vfs.f_frsize ? located.vfs.f_frsize : located.vfs.f_bsize;
  result.totalBlocks = located.vfs.f_blocks;
  result.availableBlocks = located.vfs.f_bavail;
  status = std::move(result);
  return 0;
}

// Appends to `roots`: first the mount points in the order of the table, then the declared folders
// that exist. Duplicates are dropped among these, but not against what the caller's list already
// holds.
int ListVolumeRoots(std::vector<std::string>& roots) {
  auto table = ReadMountTable();
  // A running system has at least its root mounted, so an empty table is taken as a failed read.
  if (table.empty()) return mac_errno::kEIO;
  std::vector<std::string> result;
  for (auto& entry : table) {
    if (IsKernelInterfaceType(entry.type)) continue;
    if (std::find(result.begin(), result.end(), entry.mountPoint) == result.end())
      result.push_back(entry.mountPoint);
  }
  for (auto& declaration : ReadVolumeDeclarations()) {
    auto root = RealPath(SystemRoot::Resolve(declaration.macPath));
    if (root && std::find(result.begin(), result.end(), *root) == result.end())
      result.push_back(*root);
  }
  roots.insert(roots.end(), result.begin(), result.end());
  return 0;
}

// Takes each fact from the declaration where it gives one and otherwise from the mount, the file
// system or the device.
int ReadVolumeFacts(const std::string& root, VolumeFacts& facts) {
  Located located;
  if (int error = Locate(root, located)) return error;
  const auto& declared = located.declared;
  const MountEntry& mount = located.mount;
  const std::string volumeRoot = declared ? located.declaredRoot : mount.mountPoint;
  VolumeFacts result;
  result.local = declared && declared->local ? *declared->local : !IsNetworkType(mount.type);
  result.writable =
      declared && declared->writable ? *declared->writable : (located.vfs.f_flag & ST_RDONLY) == 0;
  result.caseSensitive = declared && declared->caseSensitive
                             ? *declared->caseSensitive
                             : !(IsCaseInsensitiveType(mount.type) || HasCasefoldFlag(volumeRoot));
  // Needs `result.local` settled before: a volume that is not local is given as not removable
  // without asking sysfs. For a local one the answer may stay unknown.
  if (declared && declared->removable)
    result.removable = declared->removable;
  else if (!result.local)
    result.removable = false;
  else
    result.removable = RemovableFromSysfs(mount);
  result.typeName = declared && declared->typeName ? *declared->typeName : mount.type;
  // A declared volume without a name does not take the device's label, which belongs to the file
  // system around it. The folder's name comes next, so /Volumes/Data gives "Data"; for "/" the end
  // of the source is used, so /dev/sda2 gives "sda2".
  if (declared && declared->name) {
    result.name = *declared->name;
  } else if (auto label = declared ? std::nullopt : LabelOf(mount.source)) {
    result.name = *label;
  } else if (volumeRoot != "/") {
    result.name = volumeRoot.substr(volumeRoot.rfind('/') + 1);
  } else {
    result.name = mount.source.empty() ? "/" : mount.source.substr(mount.source.rfind('/') + 1);
  }
  uint64_t block = located.vfs.f_frsize ? located.vfs.f_frsize : located.vfs.f_bsize;
  // The cast keeps the product 64 bits wide: 1048576 blocks of 4096 bytes are 4294967296, one more
  // than 32 bits can hold.
  result.capacityBytes = uint64_t(located.vfs.f_blocks) * block;
  result.availableBytes = uint64_t(located.vfs.f_bavail) * block;
  facts = std::move(result);
  return 0;
}

}  // namespace platform
