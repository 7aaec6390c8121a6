// The machine queries of BrelinDataAccess: display, memory, processor and
// system version, local volumes with their icons, volume facts of a path, the
// folders behind the folder tokens, a free TCP port, the running applications
// and application bundles. The Impl members do the platform work through the
// stand-ins of src/platform; the methods check arguments and build the JSON.

#include <fcntl.h>
#include <unistd.h>

#include <boost/format.hpp>
#include <cerrno>
#include <exception>
#include <sstream>
#include <string>

#include "bridge/BrelinDataAccess.h"
#include "bridge/BrelinJSPublisherUtilities.h"
#include "foundation/ChangeDiffTypeImpl.h"
#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/FileSystemUtilsMac.h"
#include "foundation/FileSystemVolume.h"
#include "foundation/FolderResolver.h"
#include "foundation/JSONUtilities.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "payload/BrelinConstants.h"
#include "payload/NOLTConstants.h"
#include "platform/Bundle.h"
#include "platform/Display.h"
#include "platform/DocumentBindings.h"
#include "platform/Gestalt.h"
#include "platform/PhysicalMemory.h"
#include "platform/ProcessList.h"
#include "platform/SystemRoot.h"
#include "platform/TcpPortProbe.h"
#include "platform/UniqueFd.h"
#include "platform/VolumeIcon.h"

using BrelinJSPublisherUtilities::JSResult;
using StringMap = std::map<std::string, std::string>;

namespace {

// The extras become additional members of the error object, such as "what" for an exception's
// text.
std::string Error(JSResult code, StringMap extras = {}) {
  return BrelinJSPublisherUtilities::MakeJSONErrorObj(code, std::move(extras));
}

// Takes the common base type, so that an object and a top-level array, as in the drive listing, go
// through the same function.
std::string Serialize(JSONUtilities::JSONBase const& value) {
  std::ostringstream out;
  value.Serialize(out);
  return out.str();
}

// Yes/no values are texts "1" and "0". A masked bit also works as the argument: 32 & 32 is 32,
// converts to true and gives "1".
char const* Flag(bool value) { return value ? "1" : "0"; }

Logger* BrelinLog() { return LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog); }

void Log(LogAppender::LogLevel level, std::string const& text) {
  // The static members have no publisher and so no `logger_`; they look up the shared log for each
  // message. Without a logger the message is dropped.
  if (Logger* logger = BrelinLog()) logger->AppendToLog(level, text);
}

// CPU attribute bits.
constexpr unsigned int kCPUMMX = 2, kCPUNX = 4, kCPUPAE = 8, kCPUSSE = 16, kCPUSSE2 = 32,
                       kCPU3DNow = 64, kCPUAltiVec = 128;
// Architecture bits.
constexpr unsigned int kArchIntel32 = 2, kArchPPC = 4, kArchAMD64 = 8, kArchItanium64 = 16;
// PowerPC feature bits of Gestalt 'ppcf'.
constexpr int32_t kPPCHasVectorUnit = 16, kPPC64BitSupport = 64;

// Writes the bytes to a new file in "/tmp" whose name nobody could plant
// ahead: the name is created exclusively, never through a link. Gives the
// path once the file exists; a failed write removes it again.
enum class IconWrite { kWritten, kNoFile, kWriteFailed };
// The three results let the caller log the right reason: `kNoFile` leaves `path` as it was, while
// `kWriteFailed` has already set it to the name that failed.
IconWrite WriteExclusiveTempFile(std::vector<unsigned char> const& bytes, FileSystemPath& path) {
  FileSystemPath folder("/");
  if (!FileSystemUtils::GetTempDirectory(folder)) return IconWrite::kNoFile;
  // A name can be taken between choosing and creating it. Each attempt asks for a new one, and the
  // limit keeps a full or odd folder from looping forever.
  for (int attempt = 0; attempt < 16; ++attempt) {
    FileSystemPath candidate("/");
    if (!FileSystemUtils::TempFilenameInDirectory(folder, candidate)) return IconWrite::kNoFile;
    platform::UniqueFd fd(::open(candidate.AsUTF8String().c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      // Only a name already in use is worth another attempt; other errors, such as a missing
      // permission, would come back with the next name too.
      if (errno == EEXIST) continue;
      return IconWrite::kNoFile;
    }
    // Set before the bytes are written, so that a failed write can still be logged with its path.
    path = candidate;
    size_t written = 0;
    // write may take fewer bytes than offered. If the first call takes 4096 of 5000, the next
    // starts at offset 4096 with 904 left.
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd.Get(), bytes.data() + written, bytes.size() - written);
      // A signal that interrupted the call before it wrote anything is no failure, so the same
      // range is offered again.
      if (n < 0 && errno == EINTR) continue;
      // Leaves `written` below the full size, which the check after the loop turns into a failure.
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    // The close comes first in the test because a file system may report a late write error only
    // there. The file counts as written only if both the close and the byte count are right.
    if (!fd.Close() || written != bytes.size()) {
      ::unlink(candidate.AsUTF8String().c_str());
      return IconWrite::kWriteFailed;
    }
    return IconWrite::kWritten;
  }
  return IconWrite::kNoFile;
}

// A private folder removed, with what it holds directly, when the scope ends.
class ScratchFolder {
 public:
  // The "/" is only a start value. `made_` tells whether `path_` names a folder of our own.
  ScratchFolder() : path_("/") { made_ = FileSystemUtilsMac::CreateTemporaryDirectory(path_); }
  ~ScratchFolder() {
    // Needed before anything else: without a created folder, `path_` may still be "/", and its
    // children must not be touched.
    if (!made_) return;
    std::vector<FileSystemPath> children;
    FileSystemUtils::ChildrenForDirectory(path_, children);
    // The files go first, so that the folder is empty when it is removed. Only direct children are
    // handled; users of this class must not create subfolders with content.
    for (FileSystemPath const& child : children) FileSystemUtils::DeleteFile(child);
    FileSystemUtilsMac::DeleteDirectory(path_);
  }
  // A copy would remove the folder while the other object still uses it.
  ScratchFolder(ScratchFolder const&) = delete;
  ScratchFolder& operator=(ScratchFolder const&) = delete;
  bool Made() const { return made_; }
  FileSystemPath const& Path() const { return path_; }

 private:
  FileSystemPath path_;
  bool made_ = false;
};

}  // namespace

// FixedVolumeInfo

BrelinDataAccess::FixedVolumeInfo::FixedVolumeInfo(std::string friendlyName, bool systemVolume,
                                                   FileSystemPath imagePath, bool ownsImage)
    : friendlyName_(std::move(friendlyName)),
      systemVolume_(systemVolume),
      imagePath_(std::move(imagePath)),
      ownsImage_(ownsImage) {}

// Temporaries come through here as well, because a class with its own copy constructor and
// destructor gets no implicit move. Placing a temporary in a map therefore hands the icon to the
// map's entry.
BrelinDataAccess::FixedVolumeInfo::FixedVolumeInfo(FixedVolumeInfo const& other)
    : friendlyName_(other.friendlyName_),
      systemVolume_(other.systemVolume_),
      imagePath_(other.imagePath_),
      ownsImage_(other.ownsImage_) {
  // Possible on a const source because the member is mutable. Without it, the destruction of the
  // source would delete the icon that this copy now names.
  other.ownsImage_ = false;
}

BrelinDataAccess::FixedVolumeInfo& BrelinDataAccess::FixedVolumeInfo::operator=(
    FixedVolumeInfo const& other) {
  // Assigning an object to itself must not reach the last step, which would clear its own
  // ownership.
  if (this == &other) return *this;
  // The old icon has to go before `imagePath_` is overwritten, since DeleteOwnedImage works on
  // that member and the old path would be lost afterwards.
  if (ownsImage_ && imagePath_ != other.imagePath_) DeleteOwnedImage();
  friendlyName_ = other.friendlyName_;
  systemVolume_ = other.systemVolume_;
  imagePath_ = other.imagePath_;
  ownsImage_ = other.ownsImage_;
  other.ownsImage_ = false;
  return *this;
}

BrelinDataAccess::FixedVolumeInfo::~FixedVolumeInfo() {
  if (ownsImage_) DeleteOwnedImage();
}

void BrelinDataAccess::FixedVolumeInfo::DeleteOwnedImage() {
  // Ownership is given up before the deletion, so a later call from the destructor finds nothing
  // left to delete.
  ownsImage_ = false;
  // The icon lies in a temporary folder and may have been removed by others in the meantime.
  if (FileSystemUtils::Exists(imagePath_)) FileSystemUtils::DeleteFile(imagePath_);
}

// Script methods

std::string BrelinDataAccess::GetSystemInfo(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  JSONUtilities::JSONObject result;
  // The code acts as a chain: the first query that fails sets it, and the display, memory, CPU and
  // system steps after it are then skipped. The page learns of the first failure only.
  JSResult code = BrelinJSPublisherUtilities::kJSResultSuccess;

  unsigned int width = 0, height = 0;
  if (!ImplGetDisplayWidthAndHeight(width, height)) {
    code = BrelinJSPublisherUtilities::kJSResultDisplayInfoUnavailable;
  } else {
    JSONUtilities::JSONObject* display = result.AddObject("Display");
    display->AddProperty("width", width);
    display->AddProperty("height", height);
  }

  unsigned long long megabytes = 0;
  if (code == BrelinJSPublisherUtilities::kJSResultSuccess) {
    if (!ImplGetTotalSystemRAM(megabytes)) {
      code = BrelinJSPublisherUtilities::kJSResultMemoryInfoUnavailable;
    } else {
      // The value is in megabytes, as ImplGetTotalSystemRAM delivers it.
      result.AddObject("Memory")->AddProperty("system", megabytes);
    }
  }

  unsigned int attributes = 0, architecture = 0;
  if (code == BrelinJSPublisherUtilities::kJSResultSuccess) {
    if (!ImplGetSupportedCPUAttributes(attributes)) {
      code = BrelinJSPublisherUtilities::kJSResultCPUInfoUnavailable;
    } else {
      JSONUtilities::JSONObject* cpu = result.AddObject("CPU");
      cpu->AddProperty("MMX", Flag(attributes & kCPUMMX));
      cpu->AddProperty("NX", Flag(attributes & kCPUNX));
      cpu->AddProperty("PAE", Flag(attributes & kCPUPAE));
      cpu->AddProperty("SSE", Flag(attributes & kCPUSSE));
      cpu->AddProperty("SSE2", Flag(attributes & kCPUSSE2));
      cpu->AddProperty("3DNow", Flag(attributes & kCPU3DNow));
      cpu->AddProperty("AltiVec", Flag(attributes & kCPUAltiVec));
      // The architecture object is nested in "CPU", so it is asked for only after the attributes
      // were found.
      if (!ImplGetCPUArchitectureFlags(architecture)) {
        code = BrelinJSPublisherUtilities::kJSResultCPUInfoUnavailable;
      } else {
        JSONUtilities::JSONObject* arch = cpu->AddObject("Architecture");
        arch->AddProperty("Intel32", Flag(architecture & kArchIntel32));
        arch->AddProperty("PPC", Flag(architecture & kArchPPC));
        arch->AddProperty("AMD64", Flag(architecture & kArchAMD64));
        arch->AddProperty("Itanium64", Flag(architecture & kArchItanium64));
      }
    }
  }

  // The helper adds its object to `result` even when it fails; that does no harm, because `result`
  // is then dropped for the error object.
  if (code == BrelinJSPublisherUtilities::kJSResultSuccess && !ImplAppendOSJSONObject(result)) {
    code = BrelinJSPublisherUtilities::kJSResultOSInfoUnavailable;
  }

  std::vector<std::string> removable;
  // Removable drives are optional: a failed listing leaves the member out and does not change
  // `code`.
  if (FileSystemUtils::GetRemovableDrives(removable)) {
    JSONUtilities::JSONObjectArray* drives = result.AddObjectArray("RemovableDrives");
    for (std::string const& root : removable) drives->AddObject()->AddProperty("root", root);
  }

  // All or nothing: parts already collected are not returned beside an error.
  if (code != BrelinJSPublisherUtilities::kJSResultSuccess) return Error(code);
  return Serialize(result);
}

std::string BrelinDataAccess::GetFixedDriveInfo(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  // The icons of the previous listing go with their entries.
  fixedVolumes_.clear();
  // The listing can fail after some volumes were added. Those entries are not answered, but stay
  // in `fixedVolumes_` and take their icons with them at the next listing or with the publisher.
  if (!ImplGetFixedVolumeInfo(fixedVolumes_)) {
    return Error(BrelinJSPublisherUtilities::kJSResultDriveInfoUnavailable);
  }
  JSONUtilities::JSONObjectArray result;
  // Read by reference on purpose: copying an entry would take over its icon and delete the file at
  // the end of the round. The entries stay in the member so that the files outlive this call and
  // pages can show them.
  for (auto const& [root, info] : fixedVolumes_) {
    JSONUtilities::JSONObject* object = result.AddObject();
    object->AddProperty("driveID", root);
    object->AddProperty("friendlyName", info.FriendlyName());
    // A volume whose icon could not be written has no file to show.
    object->AddProperty("imagePath",
                        info.OwnsImage() ? info.ImagePath().AsUTF8String() : std::string());
    object->AddProperty("isSystemVolume", Flag(info.IsSystemVolume()));
  }
  return Serialize(result);
}

std::string BrelinDataAccess::GetVolumeStatisticsFromPath(std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  try {
    // Path and volume are built inside the try block, so an exception from either is answered as
    // an unknown error with its text under "what".
    FileSystemVolume volume{FileSystemPath(args[0])};
    unsigned long long capacity = 0, free = 0;
    std::string name;
    FileSystemPath root("/");
    // All four facts are required. The first that cannot be read ends the query, unlike in
    // GetPathInformation, where several facts are optional.
    if (!volume.CapacityInBytes(capacity) || !volume.FreeSpaceInBytes(free) ||
        !volume.FriendlyNameUTF8(name) || !volume.RootPath(root)) {
      return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
    }
    JSONUtilities::JSONObject result;
    result.AddProperty("totalSize", capacity);
    result.AddProperty("freeSize", free);
    result.AddProperty("friendlyName", name);
    result.AddProperty("rootPath", root.AsUTF8String());
    return Serialize(result);
  } catch (std::exception const& exception) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError, {{"what", exception.what()}});
  }
}

std::string BrelinDataAccess::GetPathInformation(std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  // 0 stands for a valid path, 1 for bad characters and 2 for a bad length. A result of 2 gives
  // isValidPath "0", isValidCharacters "1" and isValidLength "0".
  const int validity = FileSystemUtils::ValidateUTF8FullPathString(args[0]);
  JSONUtilities::JSONObject result;
  result.AddProperty("isValidPath", Flag(validity == 0));
  result.AddProperty("isValidCharacters", Flag(validity != 1));
  result.AddProperty("isValidLength", Flag(validity != 2));
  // An invalid path is a normal answer with the three flags, not an error. It must not go on,
  // because the rest builds a path object from the text.
  if (validity != 0) return Serialize(result);

  const FileSystemPath path(args[0]);
  FileSystemVolume volume(path);
  JSONUtilities::JSONObject* volumeInfo = result.AddObject("volumeInfo");
  bool isRoot = false;
  // This fact is required, so its failure replaces the whole answer with an error.
  if (!FileSystemUtils::IsVolumeRoot(path, isRoot)) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  result.AddProperty("isRootPartition", Flag(isRoot));
  FileSystemPath root("/");
  volume.RootPath(root);
  volumeInfo->AddProperty("rootPath", root.AsUTF8String());
  result.AddProperty("pathExists", Flag(FileSystemUtils::Exists(path)));
  bool flag = false;
  // The facts from here on are optional: a member is written only when its query succeeded, so a
  // page must treat a missing one as unknown, not as "0". `flag` is reused, which works because it
  // is read only after a success.
  if (volume.IsLocal(flag)) volumeInfo->AddProperty("isLocal", Flag(flag));
  if (volume.IsWritable(flag)) volumeInfo->AddProperty("isWritable", Flag(flag));
  if (volume.IsCaseSensitive(flag)) volumeInfo->AddProperty("isCaseSensitive", Flag(flag));
  std::string typeName;
  if (volume.FileSystemTypeName(typeName)) volumeInfo->AddProperty("fileSystemTypeName", typeName);
  return Serialize(result);
}

std::string BrelinDataAccess::GetDirectoryTokenMap(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  JSONUtilities::JSONObject result;
  for (std::string const& token : NOLTConstants::GetAllSupportedDirectoryTokens()) {
    std::string path;
    // A token that cannot be expanded, or that leads to an empty path, is left out, and the rest
    // of the map is still answered. The key carries brackets: a token Foo is listed as "[Foo]".
    if (ImplGetPathFromDirectoryToken(token, path) && !path.empty()) {
      result.AddProperty("[" + token + "]", path);
    }
  }
  return Serialize(result);
}

std::string BrelinDataAccess::GetUserInfo(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  bool has = false;
  if (!ImplDoesUserHaveSufficientCredentials(has)) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  JSONUtilities::JSONObject result;
  result.AddProperty("hasCredentials", has);
  return Serialize(result);
}

std::string BrelinDataAccess::IsRestartNeeded(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  bool needed = false;
  if (!ImplIsRestartNeeded(needed)) return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  JSONUtilities::JSONObject result;
  result.AddProperty("restartNeeded", needed);
  return Serialize(result);
}

std::string BrelinDataAccess::IsPortForProtocolAvailable(std::vector<std::string> const& args) {
  if (args.size() != 2) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  // The comparison is exact, so "TCP" in capitals is refused as well. It comes before the port is
  // parsed.
  if (args[1] != "tcp") return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgument);
  unsigned int port = 0;
  // The port arrives as text; one that does not convert to an unsigned number is an invalid
  // argument, not a failed check.
  if (!QRN::ChangeDiffTypeImpl<std::string, unsigned int>::ChangeType(args[0], port)) {
    return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgument);
  }
  bool available = false;
  if (!ImplIsPortForProtocolAvailable(port, TCP, available)) {
    return Error(BrelinJSPublisherUtilities::kJSResultPortCheckFailed);
  }
  // A port that is not available gives an empty text, which a caller can tell from a probe that
  // failed, since that gives an error object.
  return available ? BrelinJSPublisherUtilities::MakeJSONSuccessObj() : std::string();
}

std::string BrelinDataAccess::GetRunningApplications(std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  std::vector<std::pair<std::string, std::string>> apps;
  if (!ImplGetRunningApplicationNamePairs(apps)) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  JSONUtilities::JSONObject result;
  JSONUtilities::JSONObjectArray* array = result.AddObjectArray("Applications");
  // The list order is kept, and several processes with the same name appear as several entries.
  for (auto const& [osName, friendlyName] : apps) {
    JSONUtilities::JSONObject* object = array->AddObject();
    object->AddProperty("osName", osName);
    object->AddProperty("friendlyName", friendlyName);
  }
  return Serialize(result);
}

std::string BrelinDataAccess::GetApplicationsForFileExtension(
    std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  std::vector<FileSystemPath> apps;
  if (!ImplGetApplicationsForFileExtension(args[0], apps)) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  std::vector<std::string> paths;
  // The paths are turned into text because the JSON array takes strings.
  for (FileSystemPath const& app : apps) paths.push_back(app.AsUTF8String());
  JSONUtilities::JSONObject result;
  result.AddArray("applications", paths);
  return Serialize(result);
}

std::string BrelinDataAccess::GetApplicationInfo(std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  StringMap info;
  if (!ImplGetApplicationInfo(FileSystemPath(args[0]), info)) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  JSONUtilities::JSONObject result;
  // The map's keys become member names directly, so the page sees the names used in the bundle's
  // dictionary.
  result.AddPropertyMap(info);
  return Serialize(result);
}

std::string BrelinDataAccess::GetApplicationInfoFromIdentifier(
    std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  StringMap info;
  if (!ImplGetApplicationInfoFromID(args[0], info)) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  JSONUtilities::JSONObject result;
  result.AddPropertyMap(info);
  return Serialize(result);
}

// Platform members

bool BrelinDataAccess::ImplGetDisplayWidthAndHeight(unsigned int& width, unsigned int& height) {
  // Locals are used so that the caller's values stay unchanged on failure. A size of 0 in either
  // direction counts as no display.
  unsigned int w = 0, h = 0;
  if (!platform::MainDisplaySize(w, h) || w == 0 || h == 0) return false;
  width = w;
  height = h;
  return true;
}

bool BrelinDataAccess::ImplGetTotalSystemRAM(unsigned long long& megabytes) {
  uint64_t bytes = 0;
  if (!platform::InstalledMemoryBytes(bytes) || bytes == 0) return false;
  // Shifting by 20 divides by 1048576 and drops the remainder: 8589934592 bytes give 8192.
  megabytes = bytes >> 20;
  return true;
}

bool BrelinDataAccess::ImplGetSupportedCPUAttributes(unsigned int& flags) {
  flags = 0;
  int32_t response = 0;
  // No single feature is probed: an Intel answer sets all five bits at once, 2 + 4 + 8 + 16 + 32 =
  // 62.
  if (platform::Gestalt(platform::kGestaltSysArchitecture, &response) == platform::kNoErr &&
      response == platform::kGestaltIntel) {
    flags |= kCPUMMX | kCPUNX | kCPUPAE | kCPUSSE | kCPUSSE2;
  }
  // Asked independently of the Intel test. `response` is examined only after a successful call, so
  // a value left from the query above is not mistaken for feature bits.
  if (platform::Gestalt(platform::kGestaltPowerPCProcessorFeatures, &response) ==
          platform::kNoErr &&
      (response & kPPCHasVectorUnit)) {
    flags |= kCPUAltiVec;
  }
  // If neither query set a bit, the processor counts as unknown, and GetSystemInfo answers with
  // the CPU error.
  return flags != 0;
}

bool BrelinDataAccess::ImplGetCPUArchitectureFlags(unsigned int& flags) {
  flags = 0;
  return true;
}

bool BrelinDataAccess::ImplAppendOSJSONObject(JSONUtilities::JSONObject& result) {
  int32_t major = 0, minor = 0, dot = 0, features = 0;
  // The three results are kept and judged at the end, so one failed query does not stop the
  // others; its number stays 0.
  const bool haveMajor =
      platform::Gestalt(platform::kGestaltSystemVersionMajor, &major) == platform::kNoErr;
  const bool haveMinor =
      platform::Gestalt(platform::kGestaltSystemVersionMinor, &minor) == platform::kNoErr;
  const bool haveDot =
      platform::Gestalt(platform::kGestaltSystemVersionBugFix, &dot) == platform::kNoErr;
  // The last operand tests the 64-bit feature bit and is reached only when the query succeeded, so
  // a failure reads as not 64-bit.
  const bool is64Bit = platform::Gestalt(platform::kGestaltPowerPCProcessorFeatures, &features) ==
                           platform::kNoErr &&
                       (features & kPPC64BitSupport);
  // A server system is recognised by the presence of this file alone; its content is not read. The
  // path goes through SystemRoot, as the Mac's root need not be the real "/".
  const bool isServer = FileSystemUtils::Exists(FileSystemPath(
      platform::SystemRoot::Resolve("/System/Library/CoreServices/ServerVersion.plist")));

  JSONUtilities::JSONObject* mac = result.AddObject("Macintosh");
  mac->AddProperty("VersionMajor", static_cast<long>(major));
  mac->AddProperty("VersionMinor", static_cast<long>(minor));
  mac->AddProperty("VersionDot", static_cast<long>(dot));
  // Joined from the same three numbers: 10, 6 and 8 give "10.6.8".
  mac->AddProperty("Version",
                   std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(dot));
  mac->AddProperty("Is64Bit", Flag(is64Bit));
  mac->AddProperty("IsServer", Flag(isServer));
  // The object has been added by now in either case. The return value tells the caller whether all
  // three version numbers were really read.
  return haveMajor && haveMinor && haveDot;
}

bool BrelinDataAccess::ImplGetFixedVolumeInfo(std::map<std::string, FixedVolumeInfo>& volumes) {
  // Destroys the old entries, which also deletes the icons they own.
  volumes.clear();
  std::vector<std::shared_ptr<FileSystemVolume>> all;
  if (!FileSystemUtilsMac::GetAllVolumes(all)) return false;
  // The Mac's "/" is the system root here.
  const std::string systemRoot = platform::SystemRoot::Path();
  for (std::shared_ptr<FileSystemVolume> const& volume : all) {
    bool local = false;
    // A volume that cannot be judged fails the whole listing, so that a page does not take an
    // incomplete list for a complete one.
    if (!volume->IsLocal(local)) return false;
    // Volumes that are not local, such as network shares, are skipped before their name and icon
    // are asked for.
    if (!local) continue;
    std::string name;
    FileSystemPath root("/");
    if (!volume->FriendlyNameUTF8(name) || !volume->RootPath(root)) return false;
    // This text is the map key, the "driveID" of the answer, and the value compared with the
    // system root to mark the system volume.
    const std::string rootText = root.AsUTF8String();

    // `image` and `written` change only after a complete write. The problems handled below cost
    // the volume its icon, not its place in the listing: each is logged and the entry is added
    // without one.
    FileSystemPath image;
    bool written = false;
    std::vector<unsigned char> tiff;
    if (rootText.empty()) {
      Log(LogAppender::kLogWarning,
          (boost::format("Unable to access both workspace and volume path for volume \"%1%.\"") %
           name)
              .str());
    } else if (!platform::VolumeIconTIFF(rootText, tiff)) {
      Log(LogAppender::kLogWarning,
          (boost::format("Unable to access volume image for volume \"%1%.\"") % name).str());
    } else if (tiff.empty()) {
      Log(LogAppender::kLogWarning,
          (boost::format("Unable to access scaled image data for volume \"%1%.\"") % name).str());
    } else {
      FileSystemPath made("/");
      switch (WriteExclusiveTempFile(tiff, made)) {
        case IconWrite::kWritten:
          // From here `written` makes the new entry the owner, and the file lives as long as that
          // entry.
          image = made;
          written = true;
          break;
        case IconWrite::kNoFile:
          Log(LogAppender::kLogWarning,
              (boost::format("Unable to create temporary volume image for volume \"%1%.\"") % name)
                  .str());
          break;
        case IconWrite::kWriteFailed:
          Log(LogAppender::kLogWarning,
              (boost::format("Unable to write volume image for volume \"%1%\" at path \"%2%.\"") %
               name % made.AsUTF8String())
                  .str());
          break;
      }
    }
    // A root listed twice keeps its first entry; the second one's icon goes
    // with it.
    volumes.emplace(rootText, FixedVolumeInfo(name, rootText == systemRoot, image, written));
  }
  return true;
}

bool BrelinDataAccess::ImplGetPathFromDirectoryToken(std::string const& token, std::string& path) {
  FileSystemPath folder("/");
  // On failure `path` is left alone, so only a folder that was really resolved reaches the caller.
  if (!FolderResolver::ExpandPathKey(token, folder)) return false;
  path = folder.AsUTF8String();
  return true;
}

bool BrelinDataAccess::ImplDoesUserHaveSufficientCredentials(bool& has) {
  has = true;
  return true;
}

bool BrelinDataAccess::ImplIsRestartNeeded(bool& needed) {
  needed = false;
  return true;
}

bool BrelinDataAccess::ImplIsPortForProtocolAvailable(unsigned int port, NetworkProtocol protocol,
                                                      bool& available) {
  available = false;
  // Only TCP can be probed; another protocol is a failed check, with `available` already set to
  // false.
  if (protocol != TCP) return false;
  return platform::ProbeTcpPort(port, available);
}

bool BrelinDataAccess::ImplGetRunningApplicationNamePairs(
    std::vector<std::pair<std::string, std::string>>& apps) {
  apps.clear();
  std::vector<platform::RunningProcess> processes;
  if (!platform::ListRunningProcesses(processes)) return false;
  for (platform::RunningProcess const& process : processes) {
    // The executable may be a full path. "/Applications/Foo.app/Contents/MacOS/Foo" gives "Foo",
    // and a name without a slash is used as it is.
    const size_t slash = process.executable.find_last_of('/');
    const std::string osName =
        slash == std::string::npos ? process.executable : process.executable.substr(slash + 1);
    std::string friendlyName;
    // The bundle name is optional: a process without one is listed under its executable name, with
    // a debug message.
    if (process.bundleName) {
      friendlyName = *process.bundleName;
    } else {
      Log(LogAppender::kLogDebug,
          (boost::format("Process \"%1%\" found has no friendly name, using executable name "
                         "instead.") %
           osName)
              .str());
      friendlyName = osName;
    }
    // A path ending in a slash leaves nothing after it. Such a process is skipped, and the others
    // are still listed.
    if (osName.empty()) {
      Log(LogAppender::kLogWarning,
          "Found running application, but cannot determine it's executable file name.");
      continue;
    }
    // A bundle may carry a name that is present but empty. Since `osName` is not empty at this
    // point, each pair added has two usable names.
    if (friendlyName.empty()) friendlyName = osName;
    apps.emplace_back(osName, friendlyName);
  }
  return true;
}

bool BrelinDataAccess::ImplGetApplicationsForFileExtension(std::string extension,
                                                           std::vector<FileSystemPath>& apps) {
  // The probe file's name must stay inside the scratch folder.
  if (extension.find_first_of(std::string("/\0", 2)) != std::string::npos) return false;
  // Applications are looked up for a real document, so an empty one is made. The folder and the
  // probe file are removed on each return below.
  ScratchFolder folder;
  if (!folder.Made()) return false;
  FileSystemPath probe = folder.Path();
  // With the extension "txt" the probe is named "test.txt"; the extension is expected without its
  // leading dot.
  probe.AppendUTF8Segment("test." + extension);
  {
    // Only the file's existence matters, so nothing is written. The inner scope closes the
    // descriptor before the lookup starts.
    platform::UniqueFd fd(::open(probe.AsUTF8String().c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return false;
  }
  std::vector<std::string> found;
  platform::ApplicationsForDocument(probe.AsUTF8String(), found);
  // Paths are appended, so the caller passes an empty vector if it wants only these. No
  // application found is a success with nothing added.
  for (std::string const& path : found) apps.emplace_back(path);
  return true;
}

bool BrelinDataAccess::ImplGetApplicationInfo(FileSystemPath const& app,
                                              std::map<std::string, std::string>& info) {
  // A path that does not open as a bundle is a failure, as is a bundle whose information is not a
  // dictionary.
  std::shared_ptr<platform::Bundle> bundle = platform::Bundle::Open(app.AsUTF8String());
  if (!bundle) return false;
  const platform::PlistDict* dictionary = bundle->InfoDictionary().Get<platform::PlistDict>();
  if (!dictionary) return false;
  for (auto const& [key, value] : *dictionary) {
    // Only text values are passed on, because the result maps text to text; numbers, arrays and
    // nested dictionaries are left out. A key that is already in `info` keeps its value, as
    // emplace does not overwrite.
    if (std::string const* text = value.Get<std::string>()) info.emplace(key, *text);
  }
  return true;
}

bool BrelinDataAccess::ImplGetApplicationInfoFromID(std::string const&,
                                                    std::map<std::string, std::string>& info) {
  info.clear();
  return true;
}
