#pragma once
// One file-system item opened by path without following a final symbolic
// link, so that reading its mode or owner and then changing them act on the
// same item even when the path is replaced by a link in between (FileSystemUtilsMac's
// path forms look the path up again for every call). The item is held open as
// a path-only descriptor: nothing is read from it, and opening has no effect on
// devices or pipes.
//
// Thread-safety: a plain value; one thread at a time uses it. The descriptor
// is closed when the object goes.

#include <string>

#include "foundation/FileSystemPath.h"
#include "platform/UniqueFd.h"

class FileSystemObject {
 public:
  FileSystemObject() = default;

  // False, and nothing open, when nothing is at the path, it cannot be
  // opened, or it is a symbolic link.
  bool Open(FileSystemPath const& path);
  bool IsOpen() const { return static_cast<bool>(fd_); }

  // The low 12 bits of the mode (permissions, set-id and sticky bits).
  bool GetMode(unsigned short& mode) const;
  bool GetOwnerGroup(unsigned int& owner, unsigned int& group) const;

  // Both changes count as FileSystemFaults operations (kSetMode,
  // kSetOwnerGroup), as the path forms of FileSystemUtilsMac do.

  // Sets the mode unchanged (bits beyond 07777 are the system's to refuse).
  bool SetMode(unsigned short mode);
  // Changes owner and group, then puts back the set-user-id and set-group-id
  // bits that the change of owner clears (even for root), so that the item's
  // mode is what it was before. False when either step fails.
  bool SetOwnerGroup(unsigned int owner, unsigned int group);

 private:
  platform::UniqueFd fd_;
  std::string path_;  // the path it was opened by, for the fault hooks
};
