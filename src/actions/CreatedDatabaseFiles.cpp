/*
 * Records how the folders and files around a database stand before it is opened, so that the
 * changes can be reversed. NoteBefore may be called for several databases and adds to the same two
 * lists; afterwards either Undo works through them backwards or Keep drops them.
 */
#include "actions/CreatedDatabaseFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UniqueFd.h"

void CreatedDatabaseFiles::NoteBefore(std::string const& base, std::string const& file) {
  // `file` must lie strictly below `base`, otherwise nothing is noted. The slash test rejects a
  // mere common prefix: base "/a" does not contain "/ab/c".
  if (base.empty() || file.size() <= base.size() + 1 || file.compare(0, base.size(), base) != 0 ||
      file[base.size()] != '/')
    return;
  // Each folder below the base, outermost first; one noted already (a second
  // database in the same tree) keeps its first state.
  for (std::size_t slash = file.find('/', base.size() + 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    // For base "/b" and file "/b/x/y/d.db" this gives "/b/x" and then "/b/x/y"; the file itself is
    // never taken for a folder, as no slash follows it.
    std::string const path = file.substr(0, slash);
    bool known = false;
    for (Folder const& folder : folders_) known = known || folder.path == path;
    if (known) continue;
    Folder folder;
    folder.path = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
      // lstat does not follow links, so a link on the way is not noted and Undo leaves it alone.
      if (!S_ISDIR(info.st_mode)) continue;
      folder.existed = true;
      folder.device = info.st_dev;
      folder.inode = info.st_ino;
      folder.owner = info.st_uid;
      folder.group = info.st_gid;
      folder.mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
      continue;
    }
    folders_.push_back(folder);
  }
  struct stat info {};
  // Only a name that is certainly absent is listed for deletion; after any other error the file
  // might exist, and Undo would delete it.
  if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT) files_.push_back(file);
}

void CreatedDatabaseFiles::Undo() {
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    ::unlink(file->c_str());
    ::unlink((*file + "-journal").c_str());
  }
  // The innermost folders come first, since rmdir removes only an empty folder and a parent is not
  // empty until its child is gone.
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
    if (!folder->existed) {
      ::rmdir(folder->path.c_str());
      continue;
    }
    // Only the folder that was noted, never what a link put in its place.
    platform::UniqueFd fd(
        ::open(folder->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || info.st_dev != folder->device ||
        info.st_ino != folder->inode)
      continue;
    // Owner first: changing the owner clears the set-id bits.
    bool const chowned = info.st_uid != folder->owner || info.st_gid != folder->group;
    if (chowned) (void)::fchown(fd.Get(), folder->owner, folder->group);
    // `info` was read before the owner change, so after one the mode is set again even if it
    // looked right.
    if (chowned || (info.st_mode & 07777) != folder->mode) (void)::fchmod(fd.Get(), folder->mode);
  }
  Keep();
}

void CreatedDatabaseFiles::Keep() {
  folders_.clear();
  files_.clear();
}
