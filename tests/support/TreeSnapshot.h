#pragma once
// A comparable picture of a folder tree, for tests that must show that an
// operation left the tree exactly as it found it (a rollback, a refused
// command). Each entry records, relative to the snapshot's root: the kind, the
// mode bits, owner and group, every extended attribute with its value, the link
// text of a symbolic link and the bytes of a regular file. Times are left out:
// a restore may not keep them.
//
// Links are never followed; entries that cannot be read are recorded as such
// rather than skipped, so an unreadable file still counts as a difference.

#include <sys/types.h>

#include <map>
#include <string>

namespace testsupport {

struct TreeEntry {
  char kind = '?';  // 'f' file, 'd' folder, 'l' symbolic link, 'o' other, '!' unreadable
  mode_t mode = 0;  // permission and special bits (07777)
  uid_t owner = 0;
  gid_t group = 0;
  std::string content;  // file bytes or link text
  std::map<std::string, std::string> attributes;

  bool operator==(const TreeEntry&) const = default;
};

class TreeSnapshot {
 public:
  // The tree under `root` (the root itself is the entry ""). A missing root
  // gives an empty snapshot.
  static TreeSnapshot Take(const std::string& root);

  bool operator==(const TreeSnapshot&) const = default;

  const std::map<std::string, TreeEntry>& Entries() const { return entries_; }
  bool Contains(const std::string& relativePath) const { return entries_.count(relativePath) != 0; }

  // One line for each path that differs between the two, in path order; empty
  // when they are equal. Meant for assertion messages.
  static std::string Difference(const TreeSnapshot& before, const TreeSnapshot& after);

 private:
  std::map<std::string, TreeEntry> entries_;
};

}  // namespace testsupport
