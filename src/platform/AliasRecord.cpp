/*
 * Remembers a file system item so that it can be found again after a rename or move, and turns
 * that record into bytes and back. Make stores the absolute path, the device and inode numbers, a
 * kernel file handle where there is one, and a path relative to a reference file. Resolve goes
 * from the strictest clue to the loosest: the handle, the stored path with matching numbers, then
 * the relative path, which just has to exist. Serialize and Parse must keep the same field order,
 * since the bytes carry no field names.
 */
#include "platform/AliasRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/UniqueFd.h"

namespace platform {
namespace {

constexpr char kMagic[4] = {'V', 'L', 'A', 'R'};
constexpr uint16_t kVersion = 1;
constexpr size_t kMaxHandleBytes = 128;  // MAX_HANDLE_SZ

// A struct file_handle with room for the largest handle.
struct HandleBuffer {
  // The struct ends in an array without a size of its own, so the handle's bytes need the extra
  // room behind it; the alignment makes the cast below valid.
  alignas(file_handle) unsigned char bytes[sizeof(file_handle) + kMaxHandleBytes] = {};
  file_handle* get() { return reinterpret_cast<file_handle*>(bytes); }
};

// Inode numbers are unique just within one device, so both numbers must agree.
bool Matches(const struct stat& st, uint64_t device, uint64_t inode) {
  return uint64_t(st.st_dev) == device && uint64_t(st.st_ino) == inode;
}

bool PathHolds(const std::string& path, uint64_t device, uint64_t inode) {
  struct stat st;
  // stat follows symbolic links here as it does in Make, so both look at the item the link leads
  // to.
  return ::stat(path.c_str(), &st) == 0 && Matches(st, device, inode);
}

// mountinfo writes blanks, tabs, newlines and backslashes as octal escapes.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The four characters \040 become one blank. A backslash without three octal digits after it
    // is kept as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += char(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The mount points of the file system with that device number.
std::vector<std::string> MountPointsOf(uint64_t device) {
  std::vector<std::string> points;
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountinfo, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point;
    if (!(fields >> id >> parent >> numbers >> root >> point)) continue;
    // The third field gives the device as major:minor, such as 8:1; makedev packs the pair into
    // the form that st_dev has.
    unsigned major = 0, minor = 0;
    if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2) continue;
    if (uint64_t(::makedev(major, minor)) == device) points.push_back(Unescape(point));
  }
  return points;
}

bool ResolveByHandle(const AliasRecord& record, std::string& path) {
  // Parse does not limit the handle's length, so it is checked here before the copy into the fixed
  // buffer. An empty handle means that Make could get none.
  if (record.handle.empty() || record.handle.size() > kMaxHandleBytes) return false;
  HandleBuffer buffer;
  buffer.get()->handle_bytes = unsigned(record.handle.size());
  buffer.get()->handle_type = record.handleType;
  std::copy(record.handle.begin(), record.handle.end(), buffer.get()->f_handle);
  // A handle has meaning just within its own file system, so opening it takes a descriptor on a
  // mount of the recorded device.
  for (const std::string& point : MountPointsOf(record.device)) {
    // open_by_handle_at refuses an O_PATH descriptor for the mount.
    platform::UniqueFd mount(::open(point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (mount.Get() < 0) continue;
    platform::UniqueFd item(::open_by_handle_at(mount.Get(), buffer.get(), O_PATH | O_CLOEXEC));
    if (item.Get() < 0) {
      if (errno == EPERM) return false;  // not root: no other mount will do better
      continue;
    }
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(item.Get());
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link);
    // readlink adds no terminator and cuts a long path silently, so a result that fills the whole
    // buffer may be incomplete and is not used.
    if (n <= 0 || size_t(n) >= sizeof link || link[0] != '/') continue;
    const std::string found(link, size_t(n));
    // An unlinked item still opens by handle; it must be reachable by its path.
    if (!PathHolds(found, record.device, record.inode)) continue;
    path = found;
    return true;
  }
  return false;
}

void PutNumber(std::vector<uint8_t>& out, uint64_t value, int width) {
  // The highest byte goes first, whatever the machine's own order: the value 1 in width 2 becomes
  // the bytes 0 and 1.
  for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  // The length goes ahead in 4 bytes, so that the reader knows where the field ends; an empty
  // field is four zero bytes.
  PutNumber(out, size, 4);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Number(uint64_t& value, int width) {
    // The position never passes the end, so this subtraction cannot wrap around.
    if (bytes_.size() - at_ < size_t(width)) return false;
    value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | bytes_[at_++];
    return true;
  }
  template <typename Container>
  bool Bytes(Container& out) {
    uint64_t size;
    // The length is compared with what is left before the copy, so an oversized one is refused
    // without allocating for it.
    if (!Number(size, 4) || bytes_.size() - at_ < size) return false;
    out.assign(bytes_.begin() + at_, bytes_.begin() + at_ + size);
    at_ += size;
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

}  // namespace

OSStatus AliasRecord::Make(const std::string& target, const std::string* referenceFile,
                           AliasRecord& record) {
  // A relative path would depend on the working directory at the time of resolving, and a NUL
  // would cut the path short in the system calls.
  if (target.empty() || target[0] != '/' || target.find('\0') != std::string::npos)
    return kBdNamErr;
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return OSStatusFromErrno(errno);
  AliasRecord made;
  made.targetPath = target;
  made.device = st.st_dev;
  made.inode = st.st_ino;
  HandleBuffer buffer;
  // Going in, this is the room available; coming back, it is the handle's real length, which the
  // copy below uses.
  buffer.get()->handle_bytes = kMaxHandleBytes;
  int mountId = 0;
  // A file system without handles still gets a record; it then resolves by path.
  if (::name_to_handle_at(AT_FDCWD, target.c_str(), buffer.get(), &mountId, AT_SYMLINK_FOLLOW) ==
      0) {
    made.handleType = buffer.get()->handle_type;
    made.handle.assign(buffer.get()->f_handle, buffer.get()->f_handle + buffer.get()->handle_bytes);
  }
  if (referenceFile) {
    namespace fs = std::filesystem;
    // Works on the text of the paths alone. Target /a/b/item with reference /a/c/file gives
    // ../b/item.
    const fs::path from = fs::path(*referenceFile).lexically_normal().parent_path();
    made.relativePath = fs::path(target).lexically_normal().lexically_relative(from).string();
  }
  record = std::move(made);
  return kNoErr;
}

std::vector<uint8_t> AliasRecord::Serialize() const {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  PutNumber(out, kVersion, 2);
  PutBytes(out, targetPath.data(), targetPath.size());
  PutNumber(out, device, 8);
  PutNumber(out, inode, 8);
  // The cast keeps a negative type within 4 bytes: -1 is written as four bytes of 255, and Parse
  // turns them back into -1.
  PutNumber(out, uint32_t(handleType), 4);
  PutBytes(out, handle.data(), handle.size());
  PutBytes(out, relativePath.data(), relativePath.size());
  return out;
}

bool AliasRecord::Parse(const std::vector<uint8_t>& bytes, AliasRecord& record) {
  // Six bytes are the magic's 4 and the version's 2; the size test also keeps the comparison
  // within the input.
  if (bytes.size() < 6 || !std::equal(kMagic, kMagic + 4, bytes.begin())) return false;
  Reader in(bytes);
  AliasRecord parsed;
  uint64_t magic, version, type;
  if (!in.Number(magic, 4) || !in.Number(version, 2) || version != kVersion) return false;
  // Reads in the order that Serialize writes. Bytes left over after the last field are refused
  // too, and the caller's record changes just on success.
  if (!in.Bytes(parsed.targetPath) || !in.Number(parsed.device, 8) || !in.Number(parsed.inode, 8) ||
      !in.Number(type, 4) || !in.Bytes(parsed.handle) || !in.Bytes(parsed.relativePath) ||
      !in.AtEnd())
    return false;
  if (parsed.targetPath.empty() || parsed.targetPath[0] != '/' ||
      parsed.targetPath.find('\0') != std::string::npos ||
      parsed.relativePath.find('\0') != std::string::npos)
    return false;
  parsed.handleType = int32_t(uint32_t(type));
  record = std::move(parsed);
  return true;
}

OSStatus AliasRecord::Resolve(const std::string* referenceFile, std::string& path) const {
  if (ResolveByHandle(*this, path)) return kNoErr;
  if (PathHolds(targetPath, device, inode)) {
    path = targetPath;
    return kNoErr;
  }
  if (referenceFile && !relativePath.empty()) {
    namespace fs = std::filesystem;
    const std::string candidate =
        (fs::path(*referenceFile).lexically_normal().parent_path() / relativePath)
            .lexically_normal()
            .string();
    struct stat st;
    // Existence is enough here, so a replacement with another inode is accepted. If the reference
    // is now /x/c/file, ../b/item leads to /x/b/item.
    if (::stat(candidate.c_str(), &st) == 0) {
      path = candidate;
      return kNoErr;
    }
  }
  return kFnfErr;
}

}  // namespace platform
