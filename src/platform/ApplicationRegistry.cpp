/*
 * Keeps registered application bundles in one property list and searches it. Register gathers a
 * bundle's facts through Bundle, then rewrites the whole list with the new entry at its end. Find
 * scans a copy of the list backwards from that end, so an entry's position is the only record of
 * its age. ReadEntries takes no lock itself; both callers hold gRegistryMutex around it.
 */
#include "platform/ApplicationRegistry.h"

#include <filesystem>
#include <mutex>

#include "platform/Bundle.h"
#include "platform/FourCharCode.h"
#include "platform/PropertyList.h"
#include "platform/SystemRoot.h"

namespace platform {
namespace {

std::mutex gRegistryMutex;

// A missing key and a value that is not a string both give empty text.
std::string TextOf(const PlistValue& dict, const char* key) {
  const PlistValue* value = dict.Find(key);
  const std::string* text = value ? value->Get<std::string>() : nullptr;
  return text ? *text : std::string();
}

// The entries, oldest first; an unreadable registry is an empty one.
PlistArray ReadEntries() {
  PlistValue root;
  std::string error;
  if (!PropertyList::ReadFile(ApplicationRegistry::RegistryPath(), root, error)) return {};
  const PlistValue* apps = root.Find("Applications");
  const PlistArray* entries = apps ? apps->Get<PlistArray>() : nullptr;
  return entries ? *entries : PlistArray{};
}

}  // namespace

std::string ApplicationRegistry::RegistryPath() {
  return SystemRoot::Resolve("/var/db/launch-services-registry.plist");
}

OSStatus ApplicationRegistry::Register(const std::string& bundlePath) {
  auto bundle = Bundle::Open(bundlePath);
  if (!bundle) return kFnfErr;
  uint32_t type = 0, creator = FourCharCode("????");
  Bundle::PackageInfoInDirectory(bundlePath, type, creator);
  // Highest byte first: 0x41424344 becomes "ABCD".
  const std::string creatorText{char(creator >> 24), char(creator >> 16), char(creator >> 8),
                                char(creator)};
  PlistDict entry{{"Path", bundlePath},
                  {"CFBundleIdentifier", bundle->Identifier()},
                  {"CFBundleSignature", creatorText},
                  {"CFBundleName", TextOf(bundle->InfoDictionary(), "CFBundleName")}};

  // The lock must span the read and the write. Otherwise two registrations could start from the
  // same list and the later write would drop the other's entry.
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  PlistArray entries = ReadEntries();
  std::erase_if(entries, [&](const PlistValue& e) { return TextOf(e, "Path") == bundlePath; });
  entries.emplace_back(std::move(entry));
  std::error_code ignored;
  // A failure here needs no handling of its own: without the folder the write below fails and
  // gives kIoErr.
  std::filesystem::create_directories(std::filesystem::path(RegistryPath()).parent_path(), ignored);
  std::string error;
  PlistValue root(PlistDict{{"Applications", PlistValue(std::move(entries))}});
  return PropertyList::WriteXmlFile(RegistryPath(), root, error) ? kNoErr : kIoErr;
}

bool ApplicationRegistry::Find(uint32_t creator, const std::string& bundleID,
                               const std::string& name, std::string& path) {
  // With no criterion, every filter below would be skipped and the newest entry would match.
  if (creator == 0 && bundleID.empty() && name.empty()) return false;
  PlistArray entries;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    entries = ReadEntries();
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string signature = TextOf(*it, "CFBundleSignature");
    // The size test comes first so that FourCharCode is only given four-byte text; an entry
    // without a signature cannot match a nonzero creator.
    if (creator != 0 && (signature.size() != 4 || FourCharCode(signature) != creator)) continue;
    if (!bundleID.empty() && TextOf(*it, "CFBundleIdentifier") != bundleID) continue;
    if (!name.empty() && TextOf(*it, "CFBundleName") != name) continue;
    path = TextOf(*it, "Path");
    return true;
  }
  return false;
}

}  // namespace platform
