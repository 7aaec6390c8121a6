#pragma once
// The mounted volume that holds a path: its root (mount point) and questions
// about it. The facts come from Linux (mount table, statvfs, sysfs), overlaid by
// the simulated volumes that the system root declares (platform/Volumes.h):
// that is how the start-up volume answers "case-insensitive" and how a removable
// medium under "<root>/Volumes/<name>" is simulated.
//
// A handle keeps only the root it found when built; every query reads the
// volume's state again, so a query on a volume gone since fails. Queries return
// true on success and write their out-parameter only then (IsRemovable apart).
//
// Thread-safety: copies share an immutable record; any thread may use them.

#include <memory>
#include <string>

#include "foundation/FileSystemPath.h"

class FileSystemVolume {
 public:
  struct FileSystemVolumeData {
    explicit FileSystemVolumeData(FileSystemPath const& root) : root(root) {}
    const FileSystemPath root;
  };

  // The volume of the nearest existing ancestor of `path`. Throws
  // std::runtime_error "Unable to locate volume for path." when none is found
  // (also when a folder on the way may not be searched).
  explicit FileSystemVolume(FileSystemPath const& path);

  FileSystemVolume(FileSystemVolume const&) = default;
  FileSystemVolume& operator=(FileSystemVolume const&) = default;
  ~FileSystemVolume() = default;

  // Copy of the root; always true.
  bool RootPath(FileSystemPath& root) const;
  // Not a network file system (or as declared).
  bool IsLocal(bool& local) const;
  // Sets `removable` to true first and keeps it when the answer cannot be
  // determined for a local volume; false only when IsLocal fails. A volume that
  // is not local, or whose source is not a block device, is not removable.
  bool IsRemovable(bool& removable) const;
  bool IsWritable(bool& writable) const;
  bool IsCaseSensitive(bool& caseSensitive) const;
  bool CapacityInBytes(unsigned long long& bytes) const;
  // Space available to unprivileged users.
  bool FreeSpaceInBytes(unsigned long long& bytes) const;
  bool FileSystemTypeName(std::string& typeName) const;
  bool FriendlyNameUTF8(std::string& name) const;
  // The root, "/", "Volumes/" and `name`, validated (throws "Invalid path passed
  // to FileSystemPath constructor." for an invalid result); always true.
  bool RemovableVolumeRootPath(std::string const& name, FileSystemPath& path) const;

  // The roots compared with FileSystemPath::operator== (which may throw).
  bool operator==(FileSystemVolume const& other) const;
  bool operator!=(FileSystemVolume const& other) const { return !(*this == other); }

 private:
  std::shared_ptr<const FileSystemVolumeData> data_;
};
