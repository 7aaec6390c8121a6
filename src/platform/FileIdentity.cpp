/*
 * Turns a path into a comparable device and inode pair, filled only on success; a zero byte is
 * refused because c_str() would end there.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

OSStatus IdentifyFile(const std::string& path, FileIdentity& identity) {
  if (path.find('\0') != std::string::npos) return kBdNamErr;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return OSStatusFromErrno(errno);
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  return kNoErr;
}

}  // namespace platform
