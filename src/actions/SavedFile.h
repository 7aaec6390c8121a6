#pragma once
// What stood at one path before a command replaced it, kept so that a rollback
// can put it back: nothing, a regular file (its bytes, mode and owner) or a
// symbolic link (its text). Commands that write a file in place of whatever
// was there take one before they write.
//
// Threads: a value of the command that holds it.

#include <sys/types.h>

#include <string>

class SavedFile {
 public:
  // Looks at `path` without following a link. False when something stands
  // there that cannot be kept (a folder, a file that cannot be read); the
  // value then holds nothing.
  bool Take(std::string const& path);

  // Whether a file or link stood at the path.
  bool Existed() const { return kind_ != kNothing; }

  // Puts the saved file or link back in place of whatever is there now,
  // through a temporary name in the same folder and a rename, so a failure
  // leaves the current file as it is. Only for a value that Existed().
  bool Restore() const;

 private:
  enum Kind { kNothing, kRegular, kLink };
  Kind kind_ = kNothing;
  std::string path_;
  std::string content_;  // the bytes or the link text
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};
