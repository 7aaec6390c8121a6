#pragma once
// Stands in for the Mac's alias records (FSNewAlias, FSResolveAlias): bytes
// that designate a file-system item and find it again after it was moved.
//
// The record is this system's own format, not the Mac's opaque one: a magic
// "VLAR", a version, the target's absolute path, its device and inode, a
// file handle (name_to_handle_at; empty where the file system gives none) and,
// when the record was made relative to a reference file (the alias file), the
// target's path relative to that file's folder. All numbers big-endian.
//
// Resolution tries, in order: the file handle (it follows moves on one file
// system, but opening by handle needs root); the stored path, when the item
// there still has the stored device and inode; the relative path from the
// reference file's folder, when a reference file is given and something
// exists there.
//
// Thread-safety: any thread may call.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/MacErrors.h"

namespace platform {

struct AliasRecord {
  std::string targetPath;  // absolute
  uint64_t device = 0;
  uint64_t inode = 0;
  int32_t handleType = 0;
  std::vector<uint8_t> handle;  // empty when the file system gives none
  std::string relativePath;     // from the reference file's folder; may be empty

  // A record of the existing item at `target` (absolute; a final symbolic
  // link is followed), relative to `referenceFile` when that is not null.
  // kNoErr, or kFnfErr when nothing is there, or another File Manager result.
  static OSStatus Make(const std::string& target, const std::string* referenceFile,
                       AliasRecord& record);

  // The record's bytes.
  std::vector<uint8_t> Serialize() const;
  // False, `record` untouched, for bytes that are not a record of this format.
  static bool Parse(const std::vector<uint8_t>& bytes, AliasRecord& record);

  // kNoErr and the current real path of the item; kFnfErr when it cannot be
  // found (see the order above). `referenceFile` may be null.
  OSStatus Resolve(const std::string* referenceFile, std::string& path) const;
};

}  // namespace platform
