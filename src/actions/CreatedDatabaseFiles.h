#pragma once
// What opening a database may do to the folders around it: make its file and
// the folders on the way to it, and give an existing folder the owner, group
// and mode that a database folder has. A command notes the state before it
// opens; when the command is not committed, Undo takes the made file and
// folders away again and gives the folder back its earlier access, so that a
// rolled-back operation leaves the database folders as it found them.

#include <sys/types.h>

#include <string>
#include <vector>

class CreatedDatabaseFiles {
 public:
  // Notes `file` (and its journal) when it is missing, and the folders from
  // `base` (which must exist and is left alone) down to the file's folder:
  // the missing ones, and how the existing ones stand.
  void NoteBefore(std::string const& base, std::string const& file);
  // Removes what was noted as missing, newest first (a folder only when it is
  // empty by then), and restores the noted access of the folders that
  // existed. The database must be closed first.
  void Undo();
  // Nothing is undone any more: the command committed.
  void Keep();
  // The noted files that were missing, in the order noted.
  std::vector<std::string> const& MissingFiles() const { return files_; }

 private:
  struct Folder {
    std::string path;
    bool existed = false;
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
  };
  std::vector<Folder> folders_;  // outermost first
  std::vector<std::string> files_;
};
