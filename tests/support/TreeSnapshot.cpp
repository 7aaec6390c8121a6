/*
 * Records a folder tree as a map from relative path to entry, and reports how two such records
 * differ. Take starts Walk at the root, whose relative path is empty; Walk stores an entry for
 * each path and calls itself for the names in a directory. Difference steps through two maps in
 * key order and lets Describe word each entry. Symbolic links are recorded as links and not
 * followed.
 */
#include "support/TreeSnapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <sstream>
#include <vector>

namespace testsupport {
namespace {

// Asks for the size first and then for the data. The l-variants read the attributes of a link
// itself, not of its target. An error when listing gives an empty map, the same as no attributes.
std::map<std::string, std::string> ReadAttributes(const std::string& path) {
  std::map<std::string, std::string> attributes;
  ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
  if (size <= 0) return attributes;
  std::string names(size_t(size), '\0');
  size = ::llistxattr(path.c_str(), names.data(), names.size());
  if (size <= 0) return attributes;
  names.resize(size_t(size));
  // The list holds names that each end in a NUL: for "user.a" and "user.b" it is 14 bytes long,
  // and `start` goes 0, 7, 14.
  for (size_t start = 0; start < names.size();) {
    std::string name = names.c_str() + start;
    start += name.size() + 1;
    if (name.empty()) continue;
    ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    std::string value;
    if (length > 0) {
      value.resize(size_t(length));
      length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
      // The value may have shrunk or gone since its size was asked; a failed read leaves it empty,
      // but the name is still recorded.
      value.resize(length > 0 ? size_t(length) : 0);
    }
    attributes[name] = value;
  }
  return attributes;
}

// `ok` turns true only when the end of the file was reached; after a read error the part read so
// far is returned with `ok` false. O_NOFOLLOW makes the open fail if a link has taken the file's
// place since lstat.
std::string ReadContents(const std::string& path, bool& ok) {
  ok = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string contents;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      return contents;
    }
    if (n == 0) break;
    contents.append(buffer, size_t(n));
  }
  ::close(fd);
  ok = true;
  return contents;
}

void Walk(const std::string& full, const std::string& relative,
          std::map<std::string, TreeEntry>& entries) {
  TreeEntry entry;
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) {
    // '!' marks what could not be read, so that it still appears in the snapshot.
    entry.kind = '!';
    entries[relative] = entry;
    return;
  }
  entry.mode = st.st_mode & 07777;
  entry.owner = st.st_uid;
  entry.group = st.st_gid;
  entry.attributes = ReadAttributes(full);
  if (S_ISREG(st.st_mode)) {
    bool ok = false;
    entry.content = ReadContents(full, ok);
    entry.kind = ok ? 'f' : '!';
  } else if (S_ISLNK(st.st_mode)) {
    std::string target(size_t(st.st_size) + 1, '\0');
    ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
    entry.kind = n >= 0 ? 'l' : '!';
    // readlink adds no NUL and returns the length it wrote, so the spare byte is cut off here.
    target.resize(n > 0 ? size_t(n) : 0);
    entry.content = target;
  } else if (S_ISDIR(st.st_mode)) {
    entry.kind = 'd';
  } else {
    entry.kind = 'o';
  }
  entries[relative] = entry;
  if (entry.kind != 'd') return;
  DIR* dir = ::opendir(full.c_str());
  if (!dir) {
    // The entry is already stored, so the stored copy is changed; its mode, owner and attributes
    // are kept.
    entries[relative].kind = '!';
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // The names are collected and the directory closed before going deeper, so that a deep tree does
  // not hold one open handle per level.
  for (const auto& name : names)
    Walk(full + "/" + name, relative.empty() ? name : relative + "/" + name, entries);
}

std::string Describe(const TreeEntry& e) {
  std::ostringstream out;
  out << e.kind << " mode " << std::oct << e.mode << std::dec << " owner " << e.owner << ":"
      << e.group << " " << e.content.size() << " bytes";
  if (e.kind == 'l') out << " -> " << e.content;
  for (const auto& [name, value] : e.attributes) out << " [" << name << " " << value.size() << "]";
  return out.str();
}

}  // namespace

TreeSnapshot TreeSnapshot::Take(const std::string& root) {
  TreeSnapshot snapshot;
  struct stat st {};
  // A missing root gives an empty snapshot and not a '!' entry, so a tree made later is reported
  // as new throughout.
  if (::lstat(root.c_str(), &st) != 0) return snapshot;
  Walk(root, "", snapshot.entries_);
  return snapshot;
}

std::string TreeSnapshot::Difference(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::ostringstream out;
  auto b = before.entries_.begin();
  auto a = after.entries_.begin();
  auto name = [](const std::string& path) { return path.empty() ? std::string(".") : path; };
  while (b != before.entries_.end() || a != after.entries_.end()) {
    // Both maps are sorted, so the smaller path is missing from the other side. With a and b
    // before, and b and c after, a is gone, b is compared and c is new.
    if (a == after.entries_.end() || (b != before.entries_.end() && b->first < a->first)) {
      out << "gone: " << name(b->first) << " (" << Describe(b->second) << ")\n";
      ++b;
    } else if (b == before.entries_.end() || a->first < b->first) {
      out << "new: " << name(a->first) << " (" << Describe(a->second) << ")\n";
      ++a;
    } else {
      if (!(a->second == b->second)) {
        out << "changed: " << name(a->first) << " (" << Describe(b->second) << ") -> ("
            << Describe(a->second) << ")";
        // Describe gives only the size of the content, so a change that keeps the size needs this
        // note to be seen.
        if (a->second.content != b->second.content &&
            a->second.content.size() == b->second.content.size())
          out << " contents differ";
        out << "\n";
      }
      ++a;
      ++b;
    }
  }
  return out.str();
}

}  // namespace testsupport
