#pragma once
// Reading the property list file that a settings accessor changes in place:
// a file that is not there is told apart from one that cannot be used.

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/PropertyList.h"

namespace PlistFileRead {

enum class Result { kRead, kMissing, kUnreadable };

// kMissing when nothing stands at `path`; kUnreadable when `read(path, root)`
// fails or the file's root is no dictionary.
template <class Read>
Result RootDictionary(std::string const& path, platform::PlistValue& root, Read&& read) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return Result::kMissing;
  if (!read(path, root) || !root.Is<platform::PlistDict>()) return Result::kUnreadable;
  return Result::kRead;
}

// What a removal from the file answers before it looks inside: a missing file
// holds nothing to remove; one that cannot be read may well hold the entry,
// and claiming it gone would be a guess. Nothing once the file was read.
inline std::optional<bool> RemovalSettled(Result result) {
  switch (result) {
    case Result::kMissing:
      return true;
    case Result::kUnreadable:
      return false;
    case Result::kRead:
      break;
  }
  return std::nullopt;
}

}  // namespace PlistFileRead
