// Stand-in for the Mac's digest tool at /sbin/md5 inside a system root:
//
//   md5 [-q] [-r] [-s string] [file ...]
//
// With no file and no -s it digests its standard input and prints the
// lower-case hexadecimal digest and a line end. Otherwise each digest is
// printed as 'MD5 (name) = digest', or the digest alone with -q, or
// 'digest name' with -r. Exit status 1 when any file cannot be read.

#include "foundation/MD5.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string Hex(const unsigned char* digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

bool DigestDescriptor(int fd, std::string& hex) {
  velto::md5_t state;
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    state.update(buffer.data(), static_cast<unsigned long>(n));
  }
  auto digest = state.final();
  hex = Hex(&digest[0]);
  return true;
}

std::string DigestText(const std::string& text) {
  auto digest = velto::md5(reinterpret_cast<const unsigned char*>(text.data()),
                           static_cast<unsigned long>(text.size()));
  return Hex(&digest[0]);
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false, reversed = false, any = false;
  int status = 0;
  auto print = [&](const std::string& hex, const std::string& label) {
    if (quiet)
      std::cout << hex << "\n";
    else if (reversed)
      std::cout << hex << " " << label << "\n";
    else
      std::cout << "MD5 (" << label << ") = " << hex << "\n";
  };
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    std::string option = argv[i];
    if (option == "--") {
      ++i;
      break;
    } else if (option == "-q") {
      quiet = true;
    } else if (option == "-r") {
      reversed = true;
    } else if (option == "-s" && i + 1 < argc) {
      std::string text = argv[++i];
      print(DigestText(text), "\"" + text + "\"");
      any = true;
    } else {
      std::cerr << "usage: md5 [-q] [-r] [-s string] [file ...]\n";
      return 1;
    }
  }
  for (; i < argc; ++i) {
    any = true;
    int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    std::string hex;
    if (fd < 0 || !DigestDescriptor(fd, hex)) {
      std::cerr << "md5: " << argv[i] << ": " << std::strerror(errno) << "\n";
      status = 1;
    } else {
      print(hex, argv[i]);
    }
    if (fd >= 0) ::close(fd);
  }
  if (!any) {
    std::string hex;
    if (!DigestDescriptor(0, hex)) {
      std::cerr << "md5: standard input: " << std::strerror(errno) << "\n";
      return 1;
    }
    std::cout << hex << "\n";
  }
  std::cout.flush();
  return std::cout ? status : 1;
}
