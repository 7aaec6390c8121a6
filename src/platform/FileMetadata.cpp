/*
 * Reads and writes a file's resource fork and Finder information as extended attributes. The
 * public functions come in descriptor and path forms that differ only in the system call they wrap
 * in a lambda; two shared helpers do the retrying, the removal of empty values and the error
 * mapping. Finder information is edited in memory through the field accessors and reaches the file
 * only when a write function is called.
 */
#include "platform/FileMetadata.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace platform {
namespace {

OSStatus AttributeError(int e) {
  if (e == E2BIG || e == ENOSPC) return kDskFulErr;
  return OSStatusFromErrno(e);
}

// ENOTSUP counts as absent, so where attributes are not supported a read gives an empty value and
// a removal succeeds. Setting a value does not consult this and still fails there.
bool IsAbsent(int e) { return e == ENODATA || e == ENOTSUP; }

// Reads a whole attribute through `get` (size query, then read, again when it
// grew in between).
OSStatus ReadAttribute(const std::function<ssize_t(void*, size_t)>& get,
                       std::vector<uint8_t>& value) {
  // The bound keeps an attribute that grows between each pair of calls from holding the caller
  // forever; after 8 tries the result is kIoErr.
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = get(nullptr, 0);
    if (size < 0) {
      if (IsAbsent(errno)) {
        value.clear();
        return kNoErr;
      }
      return AttributeError(errno);
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    ssize_t read = get(buffer.data(), buffer.size());
    if (read >= 0) {
      // The value may have shrunk since the size query, so the count of the second call decides
      // the length.
      buffer.resize(size_t(read));
      value = std::move(buffer);
      return kNoErr;
    }
    // The attribute can also vanish between the two calls, which is the same as never having been
    // there.
    if (IsAbsent(errno)) {
      value.clear();
      return kNoErr;
    }
    // ERANGE means the value outgrew the buffer; the next round asks for the size again.
    if (errno != ERANGE) return AttributeError(errno);
  }
  return kIoErr;
}

// `removeWhenEmpty` is the caller's finding that this value is empty, not a permission to check:
// when it is true, `data` and `size` are not looked at. A fork is empty at length 0, Finder
// information when its 32 bytes are zero.
OSStatus WriteAttribute(const std::function<int(const void*, size_t)>& set,
                        const std::function<int()>& remove, const uint8_t* data, size_t size,
                        bool removeWhenEmpty) {
  if (removeWhenEmpty) {
    // Removing what is not there succeeds, so clearing twice is harmless.
    if (remove() == 0 || IsAbsent(errno)) return kNoErr;
    return AttributeError(errno);
  }
  if (set(data, size) == 0) return kNoErr;
  return AttributeError(errno);
}

OSStatus ToFinderInfo(OSStatus status, const std::vector<uint8_t>& bytes, FinderInfo& info) {
  if (status != kNoErr) return status;
  // Zeroing first covers a short attribute: 10 stored bytes leave the last 22 at zero, and bytes
  // past 32 are dropped. After a failed read `info` keeps its old content.
  info.fill(0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), info.size()), info.begin());
  return kNoErr;
}

bool AllZero(const FinderInfo& info) {
  return std::all_of(info.begin(), info.end(), [](uint8_t b) { return b == 0; });
}

// The first byte is the most significant: 0x54 0x45 0x58 0x54 gives 0x54455854. `at` must leave
// four bytes inside the array.
uint32_t Read32(const FinderInfo& info, size_t at) {
  return (uint32_t(info[at]) << 24) | (uint32_t(info[at + 1]) << 16) |
         (uint32_t(info[at + 2]) << 8) | uint32_t(info[at + 3]);
}

void Write32(FinderInfo& info, size_t at, uint32_t value) {
  // The shifts run 24, 16, 8, 0, the reverse of Read32 on a machine of either byte order.
  for (int i = 0; i < 4; ++i) info[at + i] = uint8_t(value >> (24 - 8 * i));
}

// c_str() ends at the first zero byte, so such a path would otherwise reach a different file.
bool HasZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

// Bytes 0x40 and 0x00 at positions 8 and 9 give 0x4000, which is kIsInvisible.
uint16_t GetFinderFlags(const FinderInfo& info) { return uint16_t((info[8] << 8) | info[9]); }

// Replaces all 16 bits; to change one flag, combine it with the result of GetFinderFlags first.
void SetFinderFlags(FinderInfo& info, uint16_t flags) {
  info[8] = uint8_t(flags >> 8);
  info[9] = uint8_t(flags);
}

uint32_t GetFileType(const FinderInfo& info) { return Read32(info, 0); }
uint32_t GetFileCreator(const FinderInfo& info) { return Read32(info, 4); }

void SetFileTypeAndCreator(FinderInfo& info, uint32_t type, uint32_t creator) {
  Write32(info, 0, type);
  Write32(info, 4, creator);
}

OSStatus ReadResourceFork(int fd, std::vector<uint8_t>& fork) {
  return ReadAttribute(
      [fd](void* buffer, size_t size) {
        return ::fgetxattr(fd, kResourceForkAttribute, buffer, size);
      },
      fork);
}

OSStatus ReadResourceFork(const std::string& path, std::vector<uint8_t>& fork) {
  if (HasZeroByte(path)) return kBdNamErr;
  // The lambda may hold `path` by reference because ReadAttribute makes its calls before it
  // returns.
  return ReadAttribute(
      [&path](void* buffer, size_t size) {
        return ::getxattr(path.c_str(), kResourceForkAttribute, buffer, size);
      },
      fork);
}

OSStatus WriteResourceFork(int fd, const std::vector<uint8_t>& fork) {
  return WriteAttribute(
      [fd](const void* data, size_t size) {
        // Flag 0 creates the attribute or replaces an existing one.
        return ::fsetxattr(fd, kResourceForkAttribute, data, size, 0);
      },
      [fd] { return ::fremovexattr(fd, kResourceForkAttribute); }, fork.data(), fork.size(),
      fork.empty());
}

OSStatus WriteResourceFork(const std::string& path, const std::vector<uint8_t>& fork) {
  if (HasZeroByte(path)) return kBdNamErr;
  return WriteAttribute(
      [&path](const void* data, size_t size) {
        return ::setxattr(path.c_str(), kResourceForkAttribute, data, size, 0);
      },
      [&path] { return ::removexattr(path.c_str(), kResourceForkAttribute); }, fork.data(),
      fork.size(), fork.empty());
}

OSStatus ReadFinderInfo(int fd, FinderInfo& info) {
  std::vector<uint8_t> bytes;
  OSStatus status = ReadAttribute(
      [fd](void* buffer, size_t size) {
        return ::fgetxattr(fd, kFinderInfoAttribute, buffer, size);
      },
      bytes);
  return ToFinderInfo(status, bytes, info);
}

OSStatus ReadFinderInfo(const std::string& path, FinderInfo& info) {
  if (HasZeroByte(path)) return kBdNamErr;
  std::vector<uint8_t> bytes;
  OSStatus status = ReadAttribute(
      [&path](void* buffer, size_t size) {
        return ::getxattr(path.c_str(), kFinderInfoAttribute, buffer, size);
      },
      bytes);
  return ToFinderInfo(status, bytes, info);
}

// The 32 bytes are stored as a whole, so to change one field read the current information first,
// or the other fields are overwritten.
OSStatus WriteFinderInfo(int fd, const FinderInfo& info) {
  return WriteAttribute(
      [fd](const void* data, size_t size) {
        return ::fsetxattr(fd, kFinderInfoAttribute, data, size, 0);
      },
      [fd] { return ::fremovexattr(fd, kFinderInfoAttribute); }, info.data(), info.size(),
      AllZero(info));
}

OSStatus WriteFinderInfo(const std::string& path, const FinderInfo& info) {
  if (HasZeroByte(path)) return kBdNamErr;
  return WriteAttribute(
      [&path](const void* data, size_t size) {
        return ::setxattr(path.c_str(), kFinderInfoAttribute, data, size, 0);
      },
      [&path] { return ::removexattr(path.c_str(), kFinderInfoAttribute); }, info.data(),
      info.size(), AllZero(info));
}

}  // namespace platform
