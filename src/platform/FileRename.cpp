/*
 * Renames or swaps two paths in one kernel step through renameat2, returning failures as Mac errno
 * values. Both public functions share one wrapper and differ only in the flag.
 */
#include "platform/FileRename.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/MacErrors.h"

namespace platform {
namespace {

int Rename2(const std::string& from, const std::string& to, unsigned flags) {
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos)
    return mac_errno::kEINVAL;
  // The kernel applies the flag itself, leaving no gap between a check and the rename. Relative
  // paths start at the current folder.
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) return 0;
  return MacErrnoFromErrno(errno);
}

}  // namespace

int RenameNoReplace(const std::string& from, const std::string& to) {
  return Rename2(from, to, RENAME_NOREPLACE);
}

int ExchangeFiles(const std::string& first, const std::string& second) {
  return Rename2(first, second, RENAME_EXCHANGE);
}

}  // namespace platform
