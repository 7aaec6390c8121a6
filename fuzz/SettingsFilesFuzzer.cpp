// The firewall preferences and the PDF settings table: whatever file stands
// there and whatever rule name, language, name and translation a payload
// script passes, a change either writes a file that a strict XML reader reads
// and that holds the change, or fails and leaves the file byte for byte as it
// was.
//
// Input: one selector byte (which file), then the file's bytes and up to three
// texts, separated by 0xFF bytes.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "actions/FirewallAccessor.h"
#include "actions/FirewallEntry.h"
#include "actions/PDFSettingUtils.h"
#include "foundation/XmlDocument.h"
#include "platform/PropertyList.h"
#include "platform/SystemRoot.h"

namespace {

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

// The system root, once: a scratch folder with the Preferences folder made.
void PrepareRoot() {
  static const bool prepared = [] {
    const std::string& root = fuzzsupport::ScratchFolder();
    platform::SystemRoot::SetForTesting(root);
    for (const char* folder : {"/Library", "/Library/Preferences"})
      std::system(("mkdir -p '" + root + folder + "'").c_str());
    return true;
  }();
  (void)prepared;
}

// Whether a strict XML reader takes the file, and the property list in it.
bool ReadsStrictly(const std::string& path, platform::PlistValue& root) {
  std::shared_ptr<XmlDocument> document;
  if (!XmlDocument::Load(path, document) || !document) return false;
  std::string error;
  return platform::PropertyList::ReadFile(path, root, error);
}

// No bytes: no file, which counts as an empty one.
void Place(const std::string& path, const std::string& bytes) {
  fuzzsupport::Require(path.rfind(fuzzsupport::ScratchFolder(), 0) == 0,
                       "the file is in the scratch root");
  if (bytes.empty()) {
    ::unlink(path.c_str());
    return;
  }
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  } else {
    std::abort();
  }
}

// After a refused change: the file as placed, or still none when none was.
void RequireUnchanged(const std::string& path, const std::string& file) {
  fuzzsupport::Require(
      ReadBytes(path) == file && (!file.empty() || ::access(path.c_str(), F_OK) != 0),
      "a failed change leaves the file as it was");
}

void Firewall(const std::string& file, const std::string& name) {
  const std::string path = FirewallAccessor::PreferencesPath();
  Place(path, file);
  bool set = false;
  try {
    set = FirewallAccessor().SetEntry(FirewallEntry(name, {443}, true, true));
  } catch (std::exception const&) {
    // A name that is not UTF-8 makes no rule.
  }
  if (!set) {
    RequireUnchanged(path, file);
    return;
  }
  platform::PlistValue root;
  fuzzsupport::Require(ReadsStrictly(path, root), "a written file reads strictly");
  const platform::PlistValue* rules = root.Find("firewall");
  fuzzsupport::Require(rules && rules->Find(name), "the written file holds the rule");
}

void PdfSettings(const std::string& file, const std::string& language, const std::string& name,
                 const std::string& value) {
  std::string path;
  if (!PDFSettingUtils::SettingsFilePath(path)) std::abort();
  Place(path, file);
  if (!PDFSettingUtils::SetPDFSetting(language, name, value)) {
    RequireUnchanged(path, file);
    return;
  }
  platform::PlistValue root;
  fuzzsupport::Require(ReadsStrictly(path, root), "a written file reads strictly");
  std::string read;
  fuzzsupport::Require(PDFSettingUtils::GetPDFSetting(language, name, read) && read == value,
                       "the written file holds the translation");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  PrepareRoot();
  std::vector<std::string> parts(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF && parts.size() < 4) {
      parts.emplace_back();
    } else {
      parts.back() += char(data[i]);
    }
  }
  parts.resize(4);
  if (data[0] & 1) {
    PdfSettings(parts[0], parts[1], parts[2], parts[3]);
  } else {
    Firewall(parts[0], parts[1]);
  }
  return 0;
}
