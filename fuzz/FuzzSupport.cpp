/*
 * Makes one scratch folder on first use and writes harness input into files there, so that parsers
 * that need a path can be fed bytes.
 */
#include "FuzzSupport.h"

#include <fcntl.h>

#include <filesystem>
#include <stdexcept>

namespace fuzzsupport {
namespace {

struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/velto-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

const std::string& ScratchFolder() {
  static Scratch scratch;
  return scratch.path;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = ScratchFolder() + "/" + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  // write may take fewer bytes than asked, so the loop resumes at data + done; with size 0 it
  // never runs and the file stays empty.
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += size_t(n);
  }
  ::close(fd);
  return path;
}

}  // namespace fuzzsupport
