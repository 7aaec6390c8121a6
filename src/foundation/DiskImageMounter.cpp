/*
 * Attaches and detaches a disk image by running hdiutil, and keeps the property list it prints as
 * the record of what is attached. A mount checks that both tools exist, derives the pass phrase,
 * runs the attach and parses the report at once. The getters and Unmount parse the stored report
 * again rather than keeping parsed paths. While mounted_ is false the stored report is empty, so a
 * new attach starts with no old entries.
 */
#include "foundation/DiskImageMounter.h"

#include <string_view>

#include "foundation/ExecUtils.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemUtilsMac.h"
#include "platform/PropertyList.h"
#include "platform/SystemRoot.h"

namespace {

const char kDiskImageTool[] = "/usr/bin/hdiutil";
const char kDigestTool[] = "/sbin/md5";

std::string Tool(const char* macPath) { return platform::SystemRoot::Resolve(macPath); }

// A path that FileSystemPath rejects by throwing counts as a missing tool, so callers only have to
// handle false.
bool ToolExists(const char* macPath) {
  try {
    return FileSystemUtils::Exists(FileSystemPath(Tool(macPath)));
  } catch (const std::exception&) {
    return false;
  }
}

// The images on the media are locked with the MD5 text of their file name,
// so every attach hands that over. It is a secret of the media: it goes to
// the tool's standard input only and is never logged.
std::string PassPhraseFor(const FileSystemPath& image) {
  std::string path = image.AsUTF8String();
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name;
  // "/Volumes/M/a.dmg" gives "a.dmg".
  std::string name = path.substr(path.rfind('/') + 1);
  std::vector<char> digest;
  bool ioError = false;
  int result = ExecUtils::RunExecutable({Tool(kDigestTool), "-q"}, name.data(), name.size(),
                                        &digest, ioError, true);
  // When the digest tool fails, the bare file name is used as the pass phrase and the attach
  // decides whether it fits.
  if (ioError || result != 0) return name;
  return std::string(digest.begin(), digest.end());
}

}  // namespace

DiskImageMounter::DiskImageMounter(const FileSystemPath& image) : image_(image) {}

DiskImageMounter::~DiskImageMounter() {
  try {
    Unmount();
  } catch (const std::exception&) {
    // A report that is not a valid path cannot be ejected by; the fallback
    // target, if any, was tried inside Unmount.
  }
  // Comes after the eject, because a directory that still has a volume mounted on it cannot be
  // removed.
  if (hiddenMountDirectory_) FileSystemUtilsMac::DeleteDirectory(*hiddenMountDirectory_, false);
}

bool DiskImageMounter::MountHidden() {
  if (mounted_) return false;
  if (!hiddenMountDirectory_) {
    // Starts from "/" because the default constructor reads the working directory, which can
    // throw.
    FileSystemPath directory("/");
    if (!FileSystemUtilsMac::CreateTemporaryDirectory(directory)) return false;
    // Set only once the directory exists, so the destructor has nothing to remove after a failed
    // creation.
    hiddenMountDirectory_ = std::make_shared<FileSystemPath>(directory);
  }
  return MountAtPath(*hiddenMountDirectory_, kPrivate | kReadOnly);
}

bool DiskImageMounter::MountAtPath(const FileSystemPath& mountPoint, int options) {
  if (mounted_) return false;
  if (!ToolExists(kDiskImageTool) || !ToolExists(kDigestTool)) return false;

  std::string passPhrase = PassPhraseFor(image_);
  std::vector<std::string> arguments = {Tool(kDiskImageTool), "attach"};
  // The options are bits: the 3 that MountHidden passes adds both flags, 0 adds neither.
  if (options & kPrivate) arguments.push_back("-private");
  if (options & kReadOnly) arguments.push_back("-readonly");
  arguments.insert(arguments.end(), {"-stdinpass", "-mountpoint", mountPoint.AsUTF8String(),
                                     "-plist", image_.AsUTF8String()});
  bool ioError = false;
  std::vector<char> output;
  int result = ExecUtils::RunExecutable(arguments, passPhrase.data(), passPhrase.size(), &output,
                                        ioError, true);
  std::fill(passPhrase.begin(), passPhrase.end(), '\0');
  if (result != 0) return false;

  attachOutput_.insert(attachOutput_.end(), output.begin(), output.end());
  // Set before the report is checked: the image is attached from here on, and if the eject below
  // fails the flag has to stay true for Unmount to try again.
  mounted_ = true;
  if (ioError) attachOutput_.clear();

  // An attach without a usable report could never be detached later: detach
  // it now, by the mount point that was asked for, and report the failure.
  bool usable = false;
  try {
    FileSystemPath reportedMount("/"), reportedDevice("/");
    usable = !ioError && ExtractInfoFromMountOutput(attachOutput_, reportedMount, reportedDevice);
  } catch (const std::exception&) {
    usable = false;
  }
  if (!usable) {
    attachOutput_.clear();
    if (Eject(mountPoint.AsUTF8String())) {
      mounted_ = false;
    } else {
      // mounted_ stays true on this path, so further mounts are refused while Unmount and the
      // destructor can still eject by this target.
      fallbackEjectTarget_ = mountPoint.AsUTF8String();
    }
    return false;
  }
  return true;
}

bool DiskImageMounter::GetMountPoint(FileSystemPath& mountPoint) {
  FileSystemPath devEntry("/");
  return ExtractInfoFromMountOutput(attachOutput_, mountPoint, devEntry);
}

bool DiskImageMounter::GetDevEntry(FileSystemPath& devEntry) {
  FileSystemPath mountPoint("/");
  return ExtractInfoFromMountOutput(attachOutput_, mountPoint, devEntry);
}

bool DiskImageMounter::Eject(const std::string& target) {
  if (!ToolExists(kDiskImageTool)) return false;
  bool ioError = false;
  return ExecUtils::RunExecutable({Tool(kDiskImageTool), "eject", target}, nullptr, 0, nullptr,
                                  ioError, true) == 0;
}

bool DiskImageMounter::Unmount() {
  if (!mounted_) {
    attachOutput_.clear();
    return true;
  }
  std::string target;
  FileSystemPath mountPoint("/"), devEntry("/");
  // The device entry is preferred. After an unusable report attachOutput_ is empty, so this gives
  // false and the fallback target is used.
  if (ExtractInfoFromMountOutput(attachOutput_, mountPoint, devEntry)) {
    target = devEntry.AsUTF8String();
  } else if (!fallbackEjectTarget_.empty()) {
    target = fallbackEjectTarget_;
  } else {
    return false;
  }
  // A failed eject leaves the flag, the report and the fallback as they were, so a later call can
  // try the same target again.
  if (!Eject(target)) return false;
  mounted_ = false;
  attachOutput_.clear();
  fallbackEjectTarget_.clear();
  return true;
}

bool DiskImageMounter::ExtractInfoFromMountOutput(const std::vector<char>& output,
                                                  FileSystemPath& mountPoint,
                                                  FileSystemPath& devEntry) {
  // This is what makes the two getters return false before an attach and after an unmount.
  if (output.empty()) return false;
  platform::PlistValue root;
  std::string error;
  if (!platform::PropertyList::Parse(std::string_view(output.data(), output.size()), root, error))
    return false;
  const auto* entities = root.Find("system-entities");
  const auto* list = entities ? entities->Get<platform::PlistArray>() : nullptr;
  if (!list) return false;
  for (const auto& entity : *list) {
    const auto* mount = entity.Find("mount-point");
    const auto* device = entity.Find("dev-entry");
    const auto* mountText = mount ? mount->Get<std::string>() : nullptr;
    const auto* deviceText = device ? device->Get<std::string>() : nullptr;
    // An attach can report entities that are not mounted, such as the whole disk: "/dev/disk4"
    // without a mount point is skipped and "/dev/disk4s1" with one is taken.
    if (!mountText || !deviceText || mountText->empty() || deviceText->empty()) continue;
    // Either constructor throws for text that is not an absolute path; if the second one does,
    // mountPoint has already been changed.
    mountPoint = FileSystemPath(*mountText);
    devEntry = FileSystemPath(*deviceText);
    return true;
  }
  return false;
}
