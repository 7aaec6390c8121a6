#pragma once
// Stands in for the Mac's volume calls: statfs and getfsstat (mount point,
// mounted-from name, type, sizes), FSGetVolumeInfo and PBHGetVolParmsSync
// (volume name, locked, case-sensitive) and DiskArbitration (removable media).
//
// On Linux the facts come from /proc/self/mountinfo, statvfs and sysfs:
// - local: not a network file system (nfs, cifs, sshfs, ...);
// - writable: not mounted read-only;
// - case-sensitive: false for vfat, exfat, ntfs and hfsplus and for a root
//   folder with the casefold flag, true otherwise;
// - removable: a source that is not a block device is not removable; else the
//   sysfs "removable" flag of the disk; undetermined when sysfs cannot say;
// - name: the file-system label, else the last component of the mount point.
//
// SIMULATION: what only a Mac can answer is declared in the system root, in
// "<root>/etc/simulated-volumes.conf" (written by tools/make-system-root). Each
// line names a folder by its Mac path inside the root (optionally in double
// quotes), followed by facts key=value, a value with blanks in double quotes:
//     / local=1 writable=1 case-sensitive=0 removable=0 name="Macintosh HD"
//     /Volumes/Disc1 removable=1 writable=0 name="Disc 1"
// Keys: local, writable, case-sensitive, removable (1 or 0), name, type. Lines
// starting with "#" and blank lines are ignored; so are unknown keys and
// malformed facts. A declared folder that exists is a volume root: a path takes
// as its volume the deepest root that holds it, declared or mounted; a declared
// root wins over a mount point at the same folder. Facts left undeclared are
// read from Linux for the file system that holds the declared folder. The file
// is read again on every call, like the Mac re-reads the volume state; the
// mount table is kept, and read again after the system reports that something
// was mounted or unmounted.
//
// Thread-safety: any thread may call these functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The statfs stand-in's answer.
struct VolumeStatus {
  std::string mountPoint;  // real path of the volume root
  std::string source;      // mounted-from name (a device path, "tmpfs", "srv:/x")
  std::string typeName;    // file-system type name (declared or Linux's)
  uint64_t blockSize = 0;
  uint64_t totalBlocks = 0;
  uint64_t availableBlocks = 0;  // available to unprivileged users
  bool simulated = false;        // the root is a declared folder
};

// The status of the volume that holds `path` (links followed). Returns 0, or
// the Mac errno of the failure: mac_errno::kENOENT when nothing exists there,
// kENAMETOOLONG for a name that is too long, others as they come.
int StatVolume(const std::string& path, VolumeStatus& status);

// The getfsstat stand-in: the mount points of the mount table in its order
// (each once, without the kernel's interface file systems such as proc, sysfs
// or cgroup), then each existing declared root not already listed. 0 or a Mac
// errno.
int ListVolumeRoots(std::vector<std::string>& roots);

// Everything the volume queries answer, for the volume whose root is `root`.
struct VolumeFacts {
  bool local = true;
  bool writable = true;
  bool caseSensitive = true;
  std::optional<bool> removable;  // nullopt: could not be determined
  std::string name;
  std::string typeName;
  uint64_t capacityBytes = 0;
  uint64_t availableBytes = 0;
};

// 0 and the facts, or a Mac errno (the root vanished, for example).
int ReadVolumeFacts(const std::string& root, VolumeFacts& facts);

// One line of the declaration file.
struct VolumeDeclaration {
  std::string macPath;
  std::optional<bool> local, writable, caseSensitive, removable;
  std::optional<std::string> name, typeName;
};

// Parses the declaration file's text (exposed for tests); bad lines are skipped.
std::vector<VolumeDeclaration> ParseVolumeDeclarations(std::string_view text);

// The declarations of the current system root (empty when it has no file).
std::vector<VolumeDeclaration> ReadVolumeDeclarations();

}  // namespace platform
