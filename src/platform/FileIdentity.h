#pragma once
// Stands in for the Mac's file-object references (FSPathMakeRef, FSCompareFSRefs):
// on Linux an object is its device and inode, found by following the path (a
// final symbolic link included), so two paths that reach one file through a
// symbolic or a hard link name the same object.
//
// Thread-safety: any thread may call.

#include <cstdint>
#include <string>

#include "platform/MacErrors.h"

namespace platform {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// kNoErr and the identity; kFnfErr when nothing exists at the path (also a
// dangling link), kBdNamErr for a text with a zero byte inside, or the File
// Manager result of another failure (kErrFSNotAFolder, kAccessDenied, ...).
OSStatus IdentifyFile(const std::string& path, FileIdentity& identity);

}  // namespace platform
