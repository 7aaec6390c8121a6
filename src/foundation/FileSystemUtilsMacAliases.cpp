// The Finder alias, display-attribute and registration members of
// FileSystemUtilsMac.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtilsMac.h"
#include "foundation/MacUtils.h"
#include "foundation/RefreshInFinder.h"
#include "platform/AliasRecord.h"
#include "platform/ApplicationRegistry.h"
#include "platform/FileMetadata.h"
#include "platform/FourCharCode.h"
#include "platform/ResourceFile.h"
#include "platform/UniqueFd.h"

namespace {

using platform::FourCharCode;

// The type and ID under which an alias file stores its record. MakeRecord writes this pair;
// ReadAliasRecord and RetargetMacAlias look it up, so changing either value cuts off alias files
// that already exist.
constexpr uint32_t kAliasResourceType = FourCharCode("alis");
constexpr int16_t kAliasResourceID = 0;
// CreateAlias looks for each icon type under this one ID; icons stored under other IDs in the
// source are not copied.
constexpr int16_t kCustomIconResourceID = -16496;
constexpr size_t kMaxPathBytes = 1024;  // the Mac's path buffers

// The resource types of a custom icon, in the order they are copied.
const std::vector<uint32_t>& GetCustomIconResTypes() {
  // Built on the first call and shared afterwards; the language makes this initialisation safe
  // when several threads arrive at once.
  static const std::vector<uint32_t> sTypes = [] {
    std::vector<uint32_t> types;
    for (const char* type : {"icns", "ICN#", "icl4", "icl8", "il32", "l8mk", "ics#", "ics4", "ics8",
                             "is32", "s8mk", "icm#", "icm4", "icm8"})
      types.push_back(FourCharCode(type));
    return types;
  }();
  return sTypes;
}

// Deletes the file it names unless told to keep it.
class RemoveUnlessKept {
 public:
  // Construct it only after the file has been created by this code: the destructor unlinks
  // whatever is at the path, on an early return as well as during an exception.
  explicit RemoveUnlessKept(std::string path) : path_(std::move(path)) {}
  ~RemoveUnlessKept() {
    if (!kept_) ::unlink(path_.c_str());
  }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

// Follows a final symbolic link, so a link whose target is gone counts as missing.
bool Stat(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// The alias file's Finder information for the target: its kind decides the
// type and creator; the flags say "alias" and nothing else.
bool AliasFinderInfo(FileSystemPath const& target, const struct stat& st,
                     platform::FinderInfo& info) {
  uint32_t type, creator;
  if (S_ISDIR(st.st_mode)) {
    unsigned long packageType = 0, packageCreator = 0;
    if (MacUtils::GetPackageInfo(target, packageType, packageCreator)) {
      type = packageType == FourCharCode("APPL")   ? FourCharCode("fapa")
             : packageType == FourCharCode("BNDL") ? FourCharCode("fpka")
                                                   : FourCharCode("fdrp");
      creator = uint32_t(packageCreator);
    } else {
      type = FourCharCode("fdrp");
      creator = FourCharCode("????");
    }
  } else {
    // For a file the alias copies type and creator, so a 'TEXT' file gets a 'TEXT' alias; only
    // 'APPL' is changed, to 'adrp'. If the target's Finder information cannot be read, no alias is
    // made.
    platform::FinderInfo targetInfo;
    if (platform::ReadFinderInfo(target.AsNative(), targetInfo) != platform::kNoErr) return false;
    type = platform::GetFileType(targetInfo);
    if (type == FourCharCode("APPL")) type = FourCharCode("adrp");
    creator = platform::GetFileCreator(targetInfo);
  }
  // Clearing has to come first, as it would wipe the type, creator and flags set below.
  info.fill(0);  // icon location (0, 0), reserved 0
  platform::SetFileTypeAndCreator(info, type, creator);
  platform::SetFinderFlags(info, platform::kIsAlias);
  return true;
}

// The resource map of the file at `path`.
bool ReadResources(const std::string& path, platform::ResourceFile& resources) {
  // An unreadable fork and one that does not parse give the same false; callers cannot tell them
  // apart.
  std::vector<uint8_t> fork;
  if (platform::ReadResourceFork(path, fork) != platform::kNoErr) return false;
  return platform::ResourceFile::Parse(fork, resources) == platform::kNoErr;
}

// A fork that the file's extended attributes cannot hold is reported through
// `tooLarge` (when given), so callers can say why.
template <typename File>
bool WriteResources(const File& file, const platform::ResourceFile& resources, bool* tooLarge) {
  // `file` is an open descriptor in CreateAlias and a path in RetargetMacAlias. A failed Serialize
  // returns before `tooLarge` is set, which is why both public callers set it to false at their
  // start.
  std::vector<uint8_t> fork;
  if (!resources.Serialize(fork)) return false;
  const platform::OSStatus status = platform::WriteResourceFork(file, fork);
  if (tooLarge) *tooLarge = status == platform::kDskFulErr;
  return status == platform::kNoErr;
}

// A resolved path as the validating path constructor takes it.
bool ToPath(const std::string& text, FileSystemPath& out) {
  // The longest text accepted is 1023 bytes; 1024 is already refused.
  if (text.size() >= kMaxPathBytes) return false;
  try {
    // When the constructor throws, the assignment has not happened, so `out` keeps its old value.
    out = FileSystemPath(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// `reference` is the path of the alias file that will hold the record. `resource` is filled only
// after the record has been made.
bool MakeRecord(FileSystemPath const& target, const std::string* reference,
                platform::Resource& resource) {
  platform::AliasRecord record;
  if (platform::AliasRecord::Make(target.AsNative(), reference, record) != platform::kNoErr)
    return false;
  resource.type = kAliasResourceType;
  resource.id = kAliasResourceID;
  resource.data = record.Serialize();
  return true;
}

// Everything that depends on the target alone is checked before the file is created, so a bad
// target leaves the disk untouched. After that each failure goes through the cleanup guard until
// Keep is called.
bool CreateAlias(FileSystemPath const& alias, FileSystemPath const& target,
                 FileSystemPath const* iconSource, bool* tooLarge) {
  // The name must be text the Finder can show.
  MacUtils::UTF8StringToVectorUniChar(alias.NameAsUTF8String());
  struct stat st;
  if (!Stat(target.AsNative(), st)) return false;
  platform::FinderInfo info;
  if (!AliasFinderInfo(target, st, info)) return false;

  const std::string aliasPath = alias.AsNative();
  // O_EXCL makes the call fail when anything has the name, even a dangling symbolic link. The
  // process's file-creation mask reduces 0666. The writes below use this descriptor, so they reach
  // the file created here.
  platform::UniqueFd file(
      ::open(aliasPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.Get() < 0) return false;  // also when something is there: it stays untouched
  // Must stay after the check of the descriptor: set up earlier, it would delete a file that was
  // there before.
  RemoveUnlessKept cleanup(aliasPath);
  if (platform::WriteFinderInfo(file.Get(), info) != platform::kNoErr) return false;

  platform::ResourceFile resources;
  platform::Resource record;
  if (!MakeRecord(target, &aliasPath, record) || !resources.Add(std::move(record))) return false;

  bool customIcon = false;
  // An icon source whose resources cannot be read fails the whole creation, whereas a single icon
  // type that it lacks is just skipped.
  if (iconSource) {
    platform::ResourceFile icons;
    if (!ReadResources(iconSource->AsNative(), icons)) return false;
    for (uint32_t type : GetCustomIconResTypes()) {
      const platform::Resource* icon = icons.Find(type, kCustomIconResourceID);
      if (!icon) continue;
      // Copied because `icon` points into `icons`, which stays as it was read; the copy goes in
      // without its resource name.
      platform::Resource copy = *icon;
      copy.name.clear();
      if (!resources.Add(std::move(copy))) return false;
    }
    customIcon = true;
  }
  if (!WriteResources(file.Get(), resources, tooLarge)) return false;
  // The icon flag is written only after the fork holding the icons, so the Finder information does
  // not announce icons before they are stored. The alias flag is passed again beside it.
  if (customIcon) {
    platform::SetFinderFlags(info, platform::kIsAlias | platform::kHasCustomIcon);
    if (platform::WriteFinderInfo(file.Get(), info) != platform::kNoErr) return false;
  }
  // From here the alias is complete and the guard must no longer remove it.
  cleanup.Keep();
  RefreshInFinder(target);  // a notice only; its result does not matter
  return true;
}

// Looks at the resource only and not at the Finder's alias flag; GetMacAliasTarget checks the flag
// first through IsMacAlias. A missing resource and bytes that do not parse both give false.
bool ReadAliasRecord(const std::string& aliasPath, platform::AliasRecord& record) {
  platform::ResourceFile resources;
  if (!ReadResources(aliasPath, resources)) return false;
  const platform::Resource* alis = resources.Find(kAliasResourceType, kAliasResourceID);
  return alis && platform::AliasRecord::Parse(alis->data, record);
}

}  // namespace

bool FileSystemUtilsMac::CreateMacAlias(FileSystemPath const& alias, FileSystemPath const& target,
                                        FileSystemPath const* iconSource, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  // An exception leaves CreateAlias through its guard, so the new file is removed before false is
  // returned.
  try {
    return CreateAlias(alias, target, iconSource, tooLarge);
  } catch (const std::exception&) {
    return false;
  }
}

bool FileSystemUtilsMac::RetargetMacAlias(FileSystemPath const& alias,
                                          FileSystemPath const& newTarget, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  const std::string aliasPath = alias.AsNative();
  // Used for two existence checks; its contents are not read.
  struct stat st;
  if (!Stat(aliasPath, st) || !Stat(newTarget.AsNative(), st)) return false;
  platform::ResourceFile resources;
  if (!ReadResources(aliasPath, resources)) return false;
  // A file without an alias record is refused here. The other resources in the map, custom icons
  // among them, are written back with the new record.
  if (!resources.Remove(kAliasResourceType, kAliasResourceID)) return false;
  // Only the finished map is written: a failure leaves the old record.
  platform::Resource record;
  if (!MakeRecord(newTarget, &aliasPath, record) || !resources.Add(std::move(record))) return false;
  return WriteResources(aliasPath, resources, tooLarge);
}

bool FileSystemUtilsMac::GetMacAliasTarget(FileSystemPath const& alias, FileSystemPath& target) {
  bool isAlias = false;
  // The flag decides first: a file that carries an alias record but no alias flag is not resolved.
  if (!IsMacAlias(alias, isAlias) || !isAlias) return false;
  const std::string aliasPath = alias.AsNative();
  platform::AliasRecord record;
  std::string found;
  // The alias file's present path is the reference, as it was when MakeRecord built the record.
  // `target` is written only if ToPath accepts the result.
  if (!ReadAliasRecord(aliasPath, record) || record.Resolve(&aliasPath, found) != platform::kNoErr)
    return false;
  return ToPath(found, target);
}

bool FileSystemUtilsMac::IsMacAlias(FileSystemPath const& path, bool& isAlias) {
  struct stat st;
  if (!Stat(path.AsNative(), st)) return false;
  // Folders and other items that are not regular files are answered without reading Finder
  // information. As Stat follows links, a link to an alias file is judged by that file.
  if (!S_ISREG(st.st_mode)) {
    isAlias = false;
    return true;
  }
  platform::FinderInfo info;
  if (platform::ReadFinderInfo(path.AsNative(), info) != platform::kNoErr) return false;
  isAlias = (platform::GetFinderFlags(info) & platform::kIsAlias) != 0;
  return true;
}

bool FileSystemUtilsMac::GetMacAliasDataForPath(FileSystemPath const& path,
                                                std::vector<unsigned char>& data) {
  platform::AliasRecord record;
  // Made without a reference file, to match ResolveMacAliasDataToPath, which resolves without one.
  if (platform::AliasRecord::Make(path.AsNative(), nullptr, record) != platform::kNoErr)
    return false;
  data = record.Serialize();
  return !data.empty();
}

bool FileSystemUtilsMac::ResolveMacAliasDataToPath(std::vector<unsigned char> const& data,
                                                   FileSystemPath& path) {
  platform::AliasRecord record;
  std::string found;
  // Parse has to succeed before Resolve is tried; on either failure `path` is left alone.
  if (!platform::AliasRecord::Parse(data, record) ||
      record.Resolve(nullptr, found) != platform::kNoErr)
    return false;
  return ToPath(found, path);
}

bool FileSystemUtilsMac::GetDisplayAttributes(FileSystemPath const& path,
                                              unsigned long& attributes) {
  struct stat st;
  platform::FinderInfo info;
  if (!Stat(path.AsNative(), st) ||
      platform::ReadFinderInfo(path.AsNative(), info) != platform::kNoErr)
    return false;
  const uint16_t flags = platform::GetFinderFlags(info);
  // Translates the Finder's flag bits into the caller's own: an invisible item with a custom icon
  // gives 1 | 2 = 3, an item with neither gives 0.
  attributes =
      ((flags & platform::kIsInvisible) ? 1 : 0) | ((flags & platform::kHasCustomIcon) ? 2 : 0);
  return true;
}

bool FileSystemUtilsMac::SetDisplayAttributes(FileSystemPath const& path, unsigned long attributes,
                                              unsigned long mask) {
  struct stat st;
  platform::FinderInfo info;
  // The existing information is read first because it is written back whole below, with just the
  // flags altered.
  if (!Stat(path.AsNative(), st) ||
      platform::ReadFinderInfo(path.AsNative(), info) != platform::kNoErr)
    return false;
  uint16_t flags = platform::GetFinderFlags(info);
  // A bit absent from `mask` leaves its flag as it was. With `attributes` 1 and `mask` 3 the item
  // becomes invisible and loses its custom-icon flag; with `mask` 1 the custom-icon flag is not
  // touched.
  auto apply = [&](unsigned long bit, uint16_t flag) {
    if (!(mask & bit)) return;
    flags = (attributes & bit) ? (flags | flag) : (flags & ~flag);
  };
  apply(1, platform::kIsInvisible);
  apply(2, platform::kHasCustomIcon);
  platform::SetFinderFlags(info, flags);
  if (platform::WriteFinderInfo(path.AsNative(), info) != platform::kNoErr) return false;
  MacUtils::RefreshInFinder(path);
  return true;
}

bool FileSystemUtilsMac::RegisterApplication(FileSystemPath const& path) {
  struct stat st;
  // The && keeps a path that does not exist from reaching the registry, while the refresh below
  // runs either way.
  const bool registered = Stat(path.AsNative(), st) && platform::ApplicationRegistry::Register(
                                                           path.AsNative()) == platform::kNoErr;
  RefreshInFinder(path);
  return registered;
}
