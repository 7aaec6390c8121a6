#pragma once
// Attaches one disk-image file with "/usr/bin/hdiutil" (of the system root),
// at a private hidden mount point or a given one, tells its mount point and
// device entry, and detaches it again.
//
// Thread-safety: an object belongs to the one operation that made it and is
// not shared between threads. Held through a shared pointer; never copied.

#include <memory>
#include <string>
#include <vector>

#include "foundation/FileSystemPath.h"

class DiskImageMounter {
 public:
  enum Options { kPrivate = 1, kReadOnly = 2 };

  explicit DiskImageMounter(const FileSystemPath& image);  // nothing is attached yet
  // Detaches the image, then removes the hidden mount directory if this
  // object made it (only when it is empty again).
  ~DiskImageMounter();
  DiskImageMounter(const DiskImageMounter&) = delete;
  DiskImageMounter& operator=(const DiskImageMounter&) = delete;

  bool IsMounted() const { return mounted_; }

  // Attaches read-only and private at a hidden temporary directory, made on
  // the first call and reused after an unmount. False when already mounted or
  // when the directory or the attach fails.
  bool MountHidden();

  // Attaches at `mountPoint` with `options` (a sum of Options). False when
  // already mounted, when a tool is missing or when the attach fails; a
  // failed attach leaves no image attached.
  bool MountAtPath(const FileSystemPath& mountPoint, int options);

  // The mount point and device entry that the attach reported; false when
  // not attached or not reported. May throw for a reported text that is not
  // a valid path.
  bool GetMountPoint(FileSystemPath& mountPoint);
  bool GetDevEntry(FileSystemPath& devEntry);

  // Detaches the image: true when it is no longer attached (also when it never
  // was); false, with the image still attached, when the eject fails.
  bool Unmount();

  // Reads the attach output: the first system entity that has both a
  // "mount-point" and a "dev-entry" string, neither empty.
  static bool ExtractInfoFromMountOutput(const std::vector<char>& output,
                                         FileSystemPath& mountPoint, FileSystemPath& devEntry);

 private:
  bool Eject(const std::string& target);

  FileSystemPath image_;
  std::shared_ptr<FileSystemPath> hiddenMountDirectory_;
  bool mounted_ = false;
  std::vector<char> attachOutput_;
  // Where to eject when an attach succeeded without a usable report, so that
  // the image can still be detached.
  std::string fallbackEjectTarget_;
};
