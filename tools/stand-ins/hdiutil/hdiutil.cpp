// Stand-in for the Mac's disk-image tool at /usr/bin/hdiutil inside a system
// root. A payload image here is an ISO 9660 image with Rock Ridge records
// (tools/make-payload-image makes one); no kernel mount is involved:
//
//   hdiutil attach [-private] [-readonly] [-nobrowse] [-stdinpass] -mountpoint DIR [-plist] IMAGE
//       extracts the image into DIR (created when missing, else it must be
//       empty) and records the attachment as device /dev/diskN; with -plist it
//       prints the property list of the attached entities. -stdinpass reads
//       the pass phrase from standard input; these images carry no
//       encryption, so it is read and dropped, never shown. -readonly and
//       -private are accepted; the extracted tree keeps the image's modes.
//   hdiutil detach|eject DEVICE-OR-MOUNT-POINT [-force]
//       removes what the attachment extracted (and DIR, if attach made it).
//
// Attachments are recorded in <root>/var/run/hdiutil, where <root> is the
// system root this program sits in (found from its own location, since the
// installer runs it with a stripped environment). A failed attach leaves
// nothing behind. Exit status 0 on success, 1 on failure (message on stderr).

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PropertyList.h"

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& verb, const std::string& why) {
  std::cerr << "hdiutil: " << verb << " failed - " << why << "\n";
  return 1;
}

// The system root is three levels above <root>/usr/bin/hdiutil.
std::string StateFolder() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string exe = n > 0 ? std::string(self, static_cast<size_t>(n)) : "/usr/bin/hdiutil";
  fs::path root = fs::path(exe).parent_path().parent_path().parent_path();
  return (root / "var/run/hdiutil").string();
}

struct Attachment {
  std::string device;  // "diskN"
  std::string image;
  std::string mountPoint;
  bool madeMountPoint = false;
};

std::optional<Attachment> ReadRecord(const fs::path& file) {
  std::ifstream in(file);
  Attachment a;
  std::string made;
  if (!std::getline(in, a.image) || !std::getline(in, a.mountPoint) || !std::getline(in, made))
    return std::nullopt;
  a.device = file.filename().string();
  a.madeMountPoint = made == "1";
  return a;
}

std::vector<Attachment> AllRecords(const std::string& state) {
  std::vector<Attachment> all;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(state, ec)) {
    auto name = entry.path().filename().string();
    if (name.rfind("disk", 0) != 0) continue;
    if (auto a = ReadRecord(entry.path())) all.push_back(*a);
  }
  return all;
}

// Claims the next free device number by creating its record exclusively.
std::optional<Attachment> Claim(const std::string& state, const std::string& image,
                                const std::string& mountPoint, bool made) {
  std::error_code ec;
  fs::create_directories(state, ec);
  for (int n = 2; n < 10000; ++n) {
    std::string device = "disk" + std::to_string(n);
    std::string path = state + "/" + device;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    std::string text = image + "\n" + mountPoint + "\n" + (made ? "1" : "0") + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
      ::unlink(path.c_str());
      return std::nullopt;
    }
    return Attachment{device, image, mountPoint, made};
  }
  return std::nullopt;
}

int MakeWritable(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_D || type == FTW_DNR) ::chmod(path, (st->st_mode & 07777) | S_IRWXU);
  return 0;
}

// Removes everything below `folder`, whatever modes the image gave it.
bool EmptyFolder(const std::string& folder) {
  ::nftw(folder.c_str(), MakeWritable, 32, FTW_PHYS);
  std::error_code ec;
  bool ok = true;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::error_code removeError;
    fs::remove_all(entry.path(), removeError);
    if (removeError) ok = false;
  }
  return ok && !ec;
}

bool IsEmptyFolder(const std::string& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_empty(folder, ec) && !ec;
}

// Extracts the ISO image into the current directory.
bool Extract(const std::string& image, std::string& why) {
  struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
  };
  struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  std::unique_ptr<archive, ReadCloser> in(archive_read_new());
  std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
  archive_read_support_format_iso9660(in.get());
  int flags = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
              ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
  if (::geteuid() == 0) flags |= ARCHIVE_EXTRACT_OWNER;
  archive_write_disk_set_options(out.get(), flags);
  archive_write_disk_set_standard_lookup(out.get());
  if (archive_read_open_filename(in.get(), image.c_str(), 1 << 20) != ARCHIVE_OK) {
    why = "image not recognized";
    return false;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      why = "image not recognized";
      return false;
    }
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      why = archive_error_string(out.get()) ? archive_error_string(out.get()) : "cannot extract";
      return false;
    }
    if (archive_entry_size(entry) > 0) {
      const void* block;
      size_t size;
      la_int64_t offset;
      for (;;) {
        r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
          why = "image data unreadable";
          return false;
        }
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
          why = archive_error_string(out.get()) ? archive_error_string(out.get())
                                                : "cannot write the image's data";
          return false;
        }
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      why = "cannot finish an extracted file";
      return false;
    }
  }
  // Directory modes and times are set at the close, after their contents.
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    why = "cannot set the modes of extracted folders";
    return false;
  }
  return true;
}

std::string AttachPlist(const Attachment& a) {
  using platform::PlistArray;
  using platform::PlistDict;
  PlistDict whole{{"content-hint", "partition-map"},
                  {"dev-entry", "/dev/" + a.device},
                  {"potentially-mountable", false},
                  {"unmapped-content-hint", "partition-map"}};
  PlistDict volume{{"content-hint", "iso9660"},
                   {"dev-entry", "/dev/" + a.device + "s1"},
                   {"mount-point", a.mountPoint},
                   {"potentially-mountable", true},
                   {"volume-kind", "cd9660"}};
  PlistDict root{{"system-entities", PlistArray{whole, volume}}};
  std::string xml, error;
  platform::PropertyList::ToXml(root, xml, error);
  return xml;
}

int Attach(const std::vector<std::string>& args) {
  std::string mountPoint, image;
  bool stdinPass = false, plist = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-private" || a == "-readonly" || a == "-nobrowse" || a == "-noverify" ||
        a == "-noautoopen") {
      continue;
    } else if (a == "-stdinpass") {
      stdinPass = true;
    } else if (a == "-plist") {
      plist = true;
    } else if (a == "-mountpoint" && i + 1 < args.size()) {
      mountPoint = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Fail("attach", "unknown option " + a);
    } else if (image.empty()) {
      image = a;
    } else {
      return Fail("attach", "more than one image given");
    }
  }
  if (stdinPass) {
    // Read and dropped: these images are not encrypted.
    std::string passPhrase((std::istreambuf_iterator<char>(std::cin)), {});
    std::fill(passPhrase.begin(), passPhrase.end(), '\0');
  }
  if (image.empty()) return Fail("attach", "no image given");
  if (mountPoint.empty()) return Fail("attach", "this system needs -mountpoint");
  struct stat st;
  if (::stat(image.c_str(), &st) != 0) return Fail("attach", std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Fail("attach", "image not recognized");

  std::error_code ec;
  mountPoint = fs::absolute(mountPoint, ec).lexically_normal().string();
  while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();
  std::string state = StateFolder();
  for (const auto& a : AllRecords(state)) {
    if (a.mountPoint == mountPoint) return Fail("attach", "Resource busy");
  }
  bool made = false;
  if (::mkdir(mountPoint.c_str(), 0755) == 0) {
    made = true;
  } else if (errno != EEXIST || !IsEmptyFolder(mountPoint)) {
    return Fail("attach", errno == EEXIST ? "Resource busy" : std::strerror(errno));
  }
  auto undoMountPoint = [&] {
    EmptyFolder(mountPoint);
    if (made) ::rmdir(mountPoint.c_str());
  };

  auto attachment = Claim(state, fs::absolute(image, ec).string(), mountPoint, made);
  if (!attachment) {
    undoMountPoint();
    return Fail("attach", "cannot record the attachment in " + state);
  }
  std::string why;
  bool extracted = false;
  {
    int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (::chdir(mountPoint.c_str()) == 0) {
      extracted = Extract(image, why);
    } else {
      why = std::strerror(errno);
    }
    if (here >= 0) {
      if (::fchdir(here) != 0) why = why.empty() ? "cannot return to the working folder" : why;
      ::close(here);
    }
  }
  if (!extracted) {
    undoMountPoint();
    ::unlink((state + "/" + attachment->device).c_str());
    return Fail("attach", why);
  }
  if (plist) std::cout << AttachPlist(*attachment);
  std::cout.flush();
  return std::cout ? 0 : 1;
}

int Detach(const std::string& verb, const std::vector<std::string>& args) {
  std::string target;
  for (const auto& a : args) {
    if (a == "-force" || a == "-quiet") continue;
    if (!a.empty() && a[0] == '-') return Fail(verb, "unknown option " + a);
    if (!target.empty()) return Fail(verb, "more than one device given");
    target = a;
  }
  if (target.empty()) return Fail(verb, "no device given");
  std::string normal = target;
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  std::string state = StateFolder();
  for (const auto& a : AllRecords(state)) {
    std::string dev = "/dev/" + a.device;
    if (normal != dev && normal != dev + "s1" && normal != a.mountPoint) continue;
    if (!EmptyFolder(a.mountPoint)) return Fail(verb, "Resource busy");
    if (a.madeMountPoint) ::rmdir(a.mountPoint.c_str());
    ::unlink((state + "/" + a.device).c_str());
    std::cout << "\"" << dev << "\" ejected.\n";
    return 0;
  }
  return Fail(verb, "No such file or directory");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "usage: hdiutil attach|detach|eject ...\n";
    return 1;
  }
  std::string verb = args.front();
  args.erase(args.begin());
  if (verb == "attach") return Attach(args);
  if (verb == "detach" || verb == "eject") return Detach(verb, args);
  std::cerr << "hdiutil: unknown verb " << verb << "\n";
  return 1;
}
