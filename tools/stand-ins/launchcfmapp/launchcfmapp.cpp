// Stand-in for the Mac's CFM application launcher inside a system root:
//
//   LaunchCFMApp PACKAGE
//
// Linux has no CFM runtime, so the package is taken to be a program of its own
// (in the sample media, a small script) and run in place of the launcher, with
// no further arguments: its exit status becomes the launcher's. Status 71 (the
// value the installer also reads as "could not be started") when the argument
// count is wrong or the package cannot be executed.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kCannotLaunch = 71;
}

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: LaunchCFMApp PACKAGE\n");
    return kCannotLaunch;
  }
  char* const packageArgv[] = {argv[1], nullptr};
  ::execv(argv[1], packageArgv);
  std::fprintf(stderr, "LaunchCFMApp: %s: %s\n", argv[1], std::strerror(errno));
  return kCannotLaunch;
}
