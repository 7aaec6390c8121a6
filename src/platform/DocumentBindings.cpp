/*
 * Collects the application bundles whose Info.plist claims a document's extension. Candidate paths
 * come from the registry file and then from the Applications folder, and each new path is opened
 * and checked against the lowercased extension. Unreadable or oddly shaped property lists
 * contribute nothing and raise no error, so the caller's list simply grows by the matches.
 */
#include "platform/DocumentBindings.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/ApplicationRegistry.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/SystemRoot.h"

namespace platform {
namespace {

// Changes only the bytes A to Z, so UTF-8 sequences pass through intact and the locale plays no
// part.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Expects `extension` in lower case and without its dot, since only the plist side is lowered
// here.
bool OpensExtension(const std::string& bundlePath, const std::string& extension) {
  std::shared_ptr<Bundle> bundle = Bundle::Open(bundlePath);
  if (!bundle) return false;
  const PlistValue* types = bundle->ValueForInfoDictionaryKey("CFBundleDocumentTypes");
  const PlistArray* list = types ? types->Get<PlistArray>() : nullptr;
  if (!list) return false;
  for (const PlistValue& type : *list) {
    const PlistValue* extensions = type.Find("CFBundleTypeExtensions");
    const PlistArray* names = extensions ? extensions->Get<PlistArray>() : nullptr;
    // A type entry without a usable list is skipped, so later entries still count.
    if (!names) continue;
    for (const PlistValue& name : *names) {
      const std::string* text = name.Get<std::string>();
      if (text && (*text == "*" || Lower(*text) == extension)) return true;
    }
  }
  return false;
}

// The registered bundles, most recent first (the registry's own file).
std::vector<std::string> RegisteredBundles() {
  std::vector<std::string> paths;
  PlistValue root;
  std::string error;
  if (!PropertyList::ReadFile(ApplicationRegistry::RegistryPath(), root, error)) return paths;
  const PlistValue* apps = root.Find("Applications");
  const PlistArray* entries = apps ? apps->Get<PlistArray>() : nullptr;
  if (!entries) return paths;
  for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
    const PlistValue* path = it->Find("Path");
    const std::string* text = path ? path->Get<std::string>() : nullptr;
    if (text && !text->empty()) paths.push_back(*text);
  }
  return paths;
}

std::vector<std::string> InstalledBundles() {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(SystemRoot::Resolve("/Applications"), error)) {
    // The comparison is exact: a folder ending in ".APP" is not taken.
    if (entry.path().extension() == ".app") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

void ApplicationsForDocument(const std::string& documentPath, std::vector<std::string>& apps) {
  const std::string extension = Lower(std::filesystem::path(documentPath).extension().string());
  // A name ending in a dot has the extension ".", whose length of 1 also ends here.
  if (extension.size() < 2) return;  // no extension: nothing binds to it
  const std::string bare = extension.substr(1);
  std::set<std::string> seen;
  for (const std::vector<std::string>& source : {RegisteredBundles(), InstalledBundles()}) {
    for (const std::string& path : source) {
      // Paths are compared as text and marked before the check, so a path found in both sources is
      // opened once, at its registry position.
      if (!seen.insert(path).second) continue;
      if (OpensExtension(path, bare)) apps.push_back(path);
    }
  }
}

}  // namespace platform
