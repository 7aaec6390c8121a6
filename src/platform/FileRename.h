#pragma once
// Stands in for the Mac's exchange of two files' contents (FSExchangeObjects)
// and for a rename that never replaces its destination. On Linux both are
// renameat2: RENAME_EXCHANGE swaps the two directory entries atomically (so
// the data, the forks and the attributes held in extended attributes change
// places), RENAME_NOREPLACE fails with EEXIST instead of replacing. Across
// file systems both fail with EXDEV; callers fall back to copy-and-delete.
//
// Thread-safety: any thread may call.

#include <string>

namespace platform {

// 0 or the Mac errno of the failure: mac_errno::kEEXIST when something exists
// at `to`, kEXDEV across file systems, kEINVAL where the file system lacks the
// flag or a text holds a zero byte.
int RenameNoReplace(const std::string& from, const std::string& to);

// 0 or the Mac errno of the failure (kENOENT when either is missing, kEXDEV
// across file systems).
int ExchangeFiles(const std::string& first, const std::string& second);

}  // namespace platform
