/*
 * Keeps a line-per-request text log of items to refresh. Recording converts the real path to a Mac
 * path and appends it, and reading returns the lines in file order.
 */
#include "platform/FinderRefreshLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/SystemRoot.h"

namespace platform {

std::string FinderRefreshLog::LogPath() {
  return SystemRoot::Resolve("/var/log/finder-refreshes.log");
}

bool FinderRefreshLog::Record(const std::string& path) {
  // A line break inside a name would split its record.
  std::string line = SystemRoot::MacPathOf(path);
  if (line.find('\n') != std::string::npos) return false;
  line += '\n';
  const std::string log = LogPath();
  std::error_code ignored;
  // A failure here is ignored because the open below then fails and reports it.
  std::filesystem::create_directories(std::filesystem::path(log).parent_path(), ignored);
  // O_APPEND places each write at the current end of the file, and O_NOFOLLOW refuses a log that
  // is itself a symbolic link.
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
  ::close(fd);
  return written;
}

std::vector<std::string> FinderRefreshLog::Recorded() {
  std::vector<std::string> lines;
  // A log that cannot be opened yields an empty list.
  std::ifstream in(LogPath());
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace platform
