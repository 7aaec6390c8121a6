// Stand-in for the Mac's start-up item context runner inside a system root:
//
//   StartupItemContext PROGRAM [ARGUMENT ...]
//
// Runs PROGRAM with its arguments as given (no search along PATH). Before it
// does, it appends one line to <root>/var/log/StartupItemContext.log: the
// real and effective ids it runs with and every argument, separated by tabs,
// so tests can see what it was asked. The root is two levels above this
// program (<root>/usr/libexec), since child environments are stripped.
// Status 71 when it has nothing to run or PROGRAM cannot be executed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kCannotRun = 71;

std::string RootFolder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return self.parent_path().parent_path().parent_path().string();
}

void AppendLine(std::string const& line) {
  std::string folder = RootFolder() + "/var/log";
  std::error_code error;
  fs::create_directories(folder, error);
  int fd = ::open((folder + "/StartupItemContext.log").c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: StartupItemContext PROGRAM [ARGUMENT ...]\n");
    return kCannotRun;
  }
  std::string line = "uid=" + std::to_string(::getuid()) + " gid=" + std::to_string(::getgid()) +
                     " euid=" + std::to_string(::geteuid()) +
                     " egid=" + std::to_string(::getegid());
  for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
  AppendLine(line);
  ::execv(argv[1], argv + 1);
  std::fprintf(stderr, "StartupItemContext: %s: %s\n", argv[1], std::strerror(errno));
  return kCannotRun;
}
