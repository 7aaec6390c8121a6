/*
 * Finds the mount point of the volume that holds a path and answers questions about that volume.
 * The constructor climbs from the path to its nearest existing ancestor and keeps the root found
 * there in a record that copies share. Queries about the volume's state go through Facts, which
 * reads it afresh, and copy out one field if that read succeeded. RootPath,
 * RemovableVolumeRootPath and the comparison use the stored root alone.
 */
#include "foundation/FileSystemVolume.h"

#include <stdexcept>

#include "platform/MacErrors.h"
#include "platform/Volumes.h"

namespace {

// The root of the volume that holds `path` (its nearest existing ancestor), or
// nothing.
std::shared_ptr<FileSystemPath> GetVolumePathForPath(FileSystemPath const& path) {
  std::string text = path.AsUTF8String();
  // Only an absolute path can be climbed to the root, so an empty or relative one is refused.
  if (text.empty() || text[0] != '/') return nullptr;
  FileSystemPath current = path;
  for (;;) {
    platform::VolumeStatus status;
    int error = platform::StatVolume(current.AsUTF8String(), status);
    if (error == 0) return std::make_shared<FileSystemPath>(status.mountPoint);
    // Only these two errors mean "try one level up"; any other ends the search. For "/a/b/c" where
    // just "/a" exists, the calls go to "/a/b/c", "/a/b" and then "/a".
    if (error != platform::mac_errno::kENOENT && error != platform::mac_errno::kENAMETOOLONG)
      return nullptr;
    FileSystemPath parent = current.Parent();
    // A path that is its own parent is the top; without this test the loop would not end there.
    if (parent.AsUTF8String() == current.AsUTF8String()) return nullptr;
    current = parent;
  }
}

}  // namespace

FileSystemVolume::FileSystemVolume(FileSystemPath const& path) {
  std::shared_ptr<FileSystemPath> root = GetVolumePathForPath(path);
  if (!root) throw std::runtime_error("Unable to locate volume for path.");
  data_ = std::make_shared<const FileSystemVolumeData>(*root);
}

bool FileSystemVolume::RootPath(FileSystemPath& root) const {
  root = data_->root;
  return true;
}

namespace {

bool Facts(FileSystemPath const& root, platform::VolumeFacts& facts) {
  return platform::ReadVolumeFacts(root.AsUTF8String(), facts) == 0;
}

}  // namespace

bool FileSystemVolume::IsLocal(bool& local) const {
  platform::VolumeFacts facts;
  if (!Facts(data_->root, facts)) return false;
  local = facts.local;
  return true;
}

bool FileSystemVolume::IsRemovable(bool& removable) const {
  removable = true;
  bool local = false;
  if (!IsLocal(local)) return false;
  if (!local) {
    removable = false;
    return true;
  }
  // What cannot be determined for a local volume leaves it removable.
  platform::VolumeFacts facts;
  // This is a second read after the one in IsLocal and may fail on its own; `removable` then keeps
  // the true set at the start.
  if (Facts(data_->root, facts) && facts.removable) removable = *facts.removable;
  return true;
}

bool FileSystemVolume::IsWritable(bool& writable) const {
  platform::VolumeFacts facts;
  if (!Facts(data_->root, facts)) return false;
  writable = facts.writable;
  return true;
}

bool FileSystemVolume::IsCaseSensitive(bool& caseSensitive) const {
  platform::VolumeFacts facts;
  if (!Facts(data_->root, facts)) return false;
  caseSensitive = facts.caseSensitive;
  return true;
}

bool FileSystemVolume::CapacityInBytes(unsigned long long& bytes) const {
  platform::VolumeFacts facts;
  if (!Facts(data_->root, facts)) return false;
  bytes = facts.capacityBytes;
  return true;
}

bool FileSystemVolume::FreeSpaceInBytes(unsigned long long& bytes) const {
  platform::VolumeFacts facts;
  if (!Facts(data_->root, facts)) return false;
  bytes = facts.availableBytes;
  return true;
}

bool FileSystemVolume::FileSystemTypeName(std::string& typeName) const {
  platform::VolumeFacts facts;
  if (!Facts(data_->root, facts)) return false;
  typeName = facts.typeName;
  return true;
}

bool FileSystemVolume::FriendlyNameUTF8(std::string& name) const {
  platform::VolumeFacts facts;
  if (!Facts(data_->root, facts)) return false;
  name = facts.name;
  return true;
}

bool FileSystemVolume::RemovableVolumeRootPath(std::string const& name,
                                               FileSystemPath& path) const {
  std::string text = data_->root.AsUTF8String();
  // Avoids a double slash: with the name "Disk", root "/" gives "/Volumes/Disk" and root "/mnt"
  // gives "/mnt/Volumes/Disk".
  if (text.empty() || text.back() != '/') text += '/';
  path = FileSystemPath(text + "Volumes/" + name);
  return true;
}

bool FileSystemVolume::operator==(FileSystemVolume const& other) const {
  return data_->root == other.data_->root;
}
