/*
 * Walks the path down from the root one component at a time, with lstat to see each entry itself
 * and `parent` holding the state of the folder that contains it. The first refused link ends the
 * walk.
 */
#include "actions/QIMPathGuard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace QIMPathGuard {

namespace {

// Mode 0775 counts as open when the group is 20 but not when it is 0; 0755 never does.
bool OpenToOthers(struct stat const& folder) {
  return (folder.st_mode & S_IWOTH) || ((folder.st_mode & S_IWGRP) && folder.st_gid != 0);
}

}  // namespace

bool AllowsPath(FileSystemPath const& path, LogAppender& log) {
  std::string const text = path.AsNative();
  if (text.empty() || text[0] != '/') return true;
  struct stat parent;
  if (::lstat("/", &parent) != 0) return true;
  std::string walked;
  std::size_t start = 1;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    // Skips empty components: "/a//b" is checked as "/a", then "/a/b".
    if (end > start) {
      walked += "/" + text.substr(start, end - start);
      struct stat entry;
      if (::lstat(walked.c_str(), &entry) != 0) return true;  // the rest is still to be made
      if (S_ISLNK(entry.st_mode) && entry.st_uid != ::geteuid() && OpenToOthers(parent)) {
        log.AppendToLog(LogAppender::kLogError,
                        "Refusing \"" + path.AsUTF8String() + "\": \"" + walked +
                            "\" is a link that another account made in a folder others can "
                            "write to");
        return false;
      }
      // Where a link is allowed, the walk goes on in what it names.
      if (::stat(walked.c_str(), &parent) != 0) return true;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace QIMPathGuard
