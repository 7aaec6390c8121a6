/*
 * Finds a bundle folder's Info.plist and answers from it what the bundle is and where its
 * executables lie. Open and PackageInfoInDirectory both use Layout to choose between two folder
 * arrangements and ReadInfo to load the dictionary. Open keeps the result in the Bundle, so later
 * lookups do not read the plist again, though executables are checked on disk at each request.
 * PackageInfoInDirectory creates no Bundle and reads the plist anew.
 */
#include "platform/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/FourCharCode.h"

namespace platform {
namespace {

// stat follows symbolic links, so a link to a folder passes.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The regular-file test matters because X_OK also succeeds on a folder that may be searched.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Where the bundle at `path` keeps its Info.plist and its executables.
void Layout(const std::string& path, std::string& infoPath, std::string& executableFolder) {
  // The "Contents" folder alone decides, even when it holds no Info.plist; the other place is then
  // not tried.
  if (IsFolder(path + "/Contents")) {
    infoPath = path + "/Contents/Info.plist";
    executableFolder = path + "/Contents/MacOS";
  } else {
    infoPath = path + "/Resources/Info.plist";
    executableFolder = path;
  }
}

// A missing file, an unreadable one and a root that is not a dictionary all give the same default
// value, so Open still succeeds for such a folder.
PlistValue ReadInfo(const std::string& infoPath) {
  PlistValue info;
  std::string error;
  if (!PropertyList::ReadFile(infoPath, info, error) || !info.Is<PlistDict>()) return PlistValue();
  return info;
}

// A four-character code from its text; false unless the text has four bytes.
bool CodeOf(const PlistValue* value, uint32_t& code) {
  const std::string* text = value ? value->Get<std::string>() : nullptr;
  // `code` stays untouched on failure, which lets callers preset a default.
  if (!text || text->size() != 4) return false;
  code = FourCharCode(*text);
  return true;
}

// The text must be longer than the tail: "Foo.app" (7 bytes) is compared with ".app" from index 3,
// while ".app" alone does not match.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

Bundle::Bundle(std::string path, std::string executableFolder, PlistValue info)
    : path_(std::move(path)),
      executableFolder_(std::move(executableFolder)),
      info_(std::move(info)) {}

std::shared_ptr<Bundle> Bundle::Open(const std::string& path) {
  if (!IsFolder(path)) return nullptr;
  std::string infoPath, executableFolder;
  Layout(path, infoPath, executableFolder);
  // The constructor is private, out of std::make_shared's reach, hence the plain new.
  return std::shared_ptr<Bundle>(new Bundle(path, executableFolder, ReadInfo(infoPath)));
}

bool Bundle::PackageInfoInDirectory(const std::string& path, uint32_t& type, uint32_t& creator) {
  if (!IsFolder(path)) return false;
  std::string infoPath, executableFolder;
  Layout(path, infoPath, executableFolder);
  const PlistValue info = ReadInfo(infoPath);
  uint32_t foundType = 0, foundCreator = FourCharCode("????");
  bool hasType = CodeOf(info.Find("CFBundlePackageType"), foundType);
  // Read independently of the type: a plist with a signature but no type still supplies the
  // creator, while the extension supplies the type.
  CodeOf(info.Find("CFBundleSignature"), foundCreator);
  if (!hasType) {
    // "/Apps/Foo.app//" has to be cut to "/Apps/Foo.app" before its extension can be seen; the
    // size test keeps "/" itself from becoming empty.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    struct Extension {
      const char* tail;
      uint32_t type;
    } const extensions[] = {{".app", FourCharCode("APPL")},
                            {".framework", FourCharCode("FMWK")},
                            {".bundle", FourCharCode("BNDL")},
                            {".plugin", FourCharCode("BNDL")}};
    for (const auto& e : extensions) {
      if (EndsWith(name, e.tail)) {
        foundType = e.type;
        hasType = true;
        break;
      }
    }
  }
  // The outputs are written only past this point; ApplicationRegistry::Register relies on that to
  // keep its preset creator.
  if (!hasType) return false;
  type = foundType;
  creator = foundCreator;
  return true;
}

const PlistValue* Bundle::ValueForInfoDictionaryKey(const std::string& key) const {
  return info_.Find(key);
}

std::string Bundle::Identifier() const {
  const PlistValue* value = info_.Find("CFBundleIdentifier");
  const std::string* text = value ? value->Get<std::string>() : nullptr;
  return text ? *text : std::string();
}

bool Bundle::ExecutablePath(std::string& path) const {
  const PlistValue* value = info_.Find("CFBundleExecutable");
  const std::string* name = value ? value->Get<std::string>() : nullptr;
  if (!name) return false;
  // The name from the plist passes the same checks as a caller's, so one containing a slash is
  // refused.
  return AuxiliaryExecutablePath(*name, path);
}

bool Bundle::AuxiliaryExecutablePath(const std::string& name, std::string& path) const {
  // Only a single path component is accepted, so the candidate is an entry directly in
  // executableFolder_.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return false;
  const std::string candidate = executableFolder_ + "/" + name;
  if (!IsExecutableFile(candidate)) return false;
  path = candidate;
  return true;
}

}  // namespace platform
