/*
 * Gives typed access to a proxy file, an XML tree under a "PayloadInfo" root. The store's
 * accessors build small objects that name an element or attribute below the root, and callers
 * fetch the values through them. Root supplies a detached root when there is no loaded one, so no
 * accessor has to test for null. The platform and language lookups near the end combine these
 * objects, copy the results into plain strings and maps, and settle what a missing or repeated
 * entry means.
 */
#include "payload/ProxyFileDataStore.h"

#include <iterator>
#include <vector>

#include "payload/NOLTConstants.h"
#include "payload/PayloadProxyFileConstants.h"

namespace PayloadProxy {

namespace {

const std::string kRootName = "PayloadInfo";

// Reads a flag attribute the way every flag of the file is read: only "1" and
// "0" convert, and a text that does not convert leaves the caller's false.
bool FlagOrFalse(XmlAttributeValue attribute) {
  bool value = false;
  return attribute.Get<bool>(value) && value;
}

}  // namespace

InstallDirInfo::InstallDirInfo(XmlNode node) : XmlBackedObject(node) {}
InstallDirInfo::~InstallDirInfo() = default;
XmlAttributeValue InstallDirInfo::platformName() { return XmlAttributeValue("name", this); }
XmlAttributeValue InstallDirInfo::folderName() { return XmlAttributeValue("folderName", this); }
XmlAttributeValue InstallDirInfo::fixedDestination() { return XmlAttributeValue("isFixed", this); }
std::string InstallDirInfo::GetValue() { return Node().GetNodeValue(); }

ConflictingProcessInfo::ConflictingProcessInfo(XmlNode node) : XmlBackedObject(node) {}
ConflictingProcessInfo::~ConflictingProcessInfo() = default;
XmlAttributeValue ConflictingProcessInfo::Blocking() { return XmlAttributeValue("blocking", this); }
std::string ConflictingProcessInfo::GetValue() { return Node().GetNodeValue(); }

SatisfiesProductInfoData::SatisfiesProductInfoData(XmlNode node) : XmlBackedObject(node) {}
SatisfiesProductInfoData::~SatisfiesProductInfoData() = default;
XmlProperty SatisfiesProductInfoData::Family() {
  return XmlProperty("Family", this, GetDocument());
}
XmlProperty SatisfiesProductInfoData::ProductName() {
  return XmlProperty("ProductName", this, GetDocument());
}
XmlProperty SatisfiesProductInfoData::Version() {
  return XmlProperty("ProductVersion", this, GetDocument());
}

// Shares the item name "ProductInfo" with SatisfiesProductInfoData but has another shape: the
// version is the attribute "minVersion" here and the child element "ProductVersion" there, so the
// two types are not interchangeable.
RequiresProductInfoData::RequiresProductInfoData(XmlNode node) : XmlBackedObject(node) {}
RequiresProductInfoData::~RequiresProductInfoData() = default;
XmlProperty RequiresProductInfoData::Family() { return XmlProperty("Family", this, GetDocument()); }
XmlProperty RequiresProductInfoData::ProductName() {
  return XmlProperty("ProductName", this, GetDocument());
}
XmlAttributeValue RequiresProductInfoData::MinVersion() {
  return XmlAttributeValue("minVersion", this);
}
XmlAttributeValue RequiresProductInfoData::Visible() { return XmlAttributeValue("visible", this); }

// Stands for one "Destination" item; the element called "InstallDestinationMetadata" is the list
// around it.
InstallDestinationMetadata::InstallDestinationMetadata(XmlNode node) : XmlBackedObject(node) {}
InstallDestinationMetadata::~InstallDestinationMetadata() = default;
XmlProperty InstallDestinationMetadata::Root() { return XmlProperty("Root", this, GetDocument()); }
XmlProperty InstallDestinationMetadata::TotalSize() {
  return XmlProperty("TotalSize", this, GetDocument());
}
XmlProperty InstallDestinationMetadata::MaxPathComponent() {
  return XmlProperty("MaxPathComponent", this, GetDocument());
}

Stream::Stream(XmlNode node) : XmlBackedObject(node) {}
Stream::~Stream() = default;
XmlAttributeValue Stream::StreamName() { return XmlAttributeValue("name", this); }
XmlAttributeValue Stream::FileName() { return XmlAttributeValue("fileName", this); }
XmlAttributeValue Stream::StreamMeta() { return XmlAttributeValue("streamMeta", this); }
std::string Stream::GetValue() { return Node().GetNodeValue(); }

AddRemoveInfo::AddRemoveInfo(const std::string& name, XmlBackedObject* parent,
                             XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
AddRemoveInfo::~AddRemoveInfo() = default;

// Looks for the "Value" item of the child whose "lang" equals the code exactly; "en" does not find
// "en_US", and there is no default language. `text` is written only on success, so the caller's
// content survives a false.
bool AddRemoveInfo::GetAddRemoveInfoValue(const std::string& childName,
                                          const std::string& languageCode, std::string& text) {
  if (childName.empty() || languageCode.empty()) return false;
  XmlComplexTypeChild child(childName, this, GetDocument());
  child.Node();
  std::map<std::string, std::string> values;
  XmlPropertyMap("Value", "lang", &child, GetDocument()).Get(values);
  auto found = values.find(languageCode);
  if (found == values.end()) return false;
  text = found->second;
  return true;
}

// The detached root has the same element name as the real one but neither parent nor document.
ProxyFileDataStore::ProxyFileDataStore()
    : XmlObjectDataStore(kRootName), detachedRoot_(kRootName, nullptr, nullptr) {}

ProxyFileDataStore::~ProxyFileDataStore() = default;

// Never null. The choice is made afresh at each call, so request an accessor after the file is
// loaded; one requested earlier was built on the detached root.
XmlBackedObject* ProxyFileDataStore::Root() {
  XmlBackedObject* root = GetRootBackingObject();
  return root ? root : &detachedRoot_;
}

XmlDocument* ProxyFileDataStore::Document() { return Root()->GetDocument(); }

XmlAttributeValue ProxyFileDataStore::Version() { return XmlAttributeValue("version", Root()); }

// The three names are the container, the item and the attribute that serves as key: a "Property"
// whose name is "VeltoCode" becomes the entry "VeltoCode", which PayloadSessionManager looks up.
XmlPropertyMap ProxyFileDataStore::InstallerProperties() {
  return XmlPropertyMap("InstallerProperties", "Property", "name", Root(), Document());
}

XmlPropertyMap ProxyFileDataStore::BuildInfo() {
  return XmlPropertyMap("BuildInfo", "Property", "name", Root(), Document());
}

XmlPropertyMap ProxyFileDataStore::EULAFiles() {
  return XmlPropertyMap("EULAFiles", "EULA", "isoCode", Root(), Document());
}

XmlPropertyMap ProxyFileDataStore::SuppressUninstaller() {
  return XmlPropertyMap("SuppressUninstaller", "Platform", "name", Root(), Document());
}

XmlPropertyList ProxyFileDataStore::Languages() {
  return XmlPropertyList("Languages", "Language", Root(), Document());
}

// Upgrades and Conflicts both hold "VeltoCode" items; only the container name tells them apart.
XmlPropertyList ProxyFileDataStore::Upgrades() {
  return XmlPropertyList("Upgrades", "VeltoCode", Root(), Document());
}

XmlPropertyList ProxyFileDataStore::Conflicts() {
  return XmlPropertyList("Conflicts", "VeltoCode", Root(), Document());
}

XmlComplexTypeList<SatisfiesProductInfoData> ProxyFileDataStore::Satisfies() {
  return XmlComplexTypeList<SatisfiesProductInfoData>("Satisfies", "ProductInfo", Root(),
                                                      Document());
}

XmlComplexTypeList<RequiresProductInfoData> ProxyFileDataStore::Requires() {
  return XmlComplexTypeList<RequiresProductInfoData>("Requires", "ProductInfo", Root(), Document());
}

XmlComplexTypeList<InstallDestinationMetadata> ProxyFileDataStore::InstallDestinationData() {
  return XmlComplexTypeList<InstallDestinationMetadata>("InstallDestinationMetadata", "Destination",
                                                        Root(), Document());
}

XmlComplexTypeList<Stream> ProxyFileDataStore::StreamNodes() {
  return XmlComplexTypeList<Stream>("Streams", "Stream", Root(), Document());
}

XmlProperty ProxyFileDataStore::ManifestErrors() {
  return XmlProperty("ValidationResults", Root(), Document());
}

XmlProperty ProxyFileDataStore::SystemRequirementsJSON() {
  return XmlProperty("SystemRequirementsJSON", Root(), Document());
}

XmlProperty ProxyFileDataStore::UserPreferencesFlag() {
  return XmlProperty("UserPreferences", Root(), Document());
}

ThirdPartyComponent ProxyFileDataStore::ThirdPartyComponentData() {
  ThirdPartyComponent component("ThirdPartyComponent", Root(), Document());
  component.Node();
  return component;
}

// A record naming the platform wins wherever it stands. With records Default, OSX, Default, a
// request for "OSX" gets the second and one for an unlisted platform the third, while a request
// for "Default" itself stops at the first. The outputs are reset up front, so a false leaves the
// strings empty and `isFixed` false.
bool ProxyFileDataStore::GetInstallDirInfoForPlatform(const std::string& platformName,
                                                      std::string& defaultFolder,
                                                      std::string& folderName, bool& isFixed) {
  defaultFolder.clear();
  folderName.clear();
  isFixed = false;

  std::vector<InstallDirInfo> records;
  auto out = std::back_inserter(records);
  XmlComplexTypeList<InstallDirInfo>("InstallDir", "Platform", Root(), Document()).Get(out);

  InstallDirInfo* chosen = nullptr;
  InstallDirInfo* fallback = nullptr;
  for (InstallDirInfo& record : records) {
    std::string name;
    record.platformName().Get(name);
    if (name == platformName) {
      chosen = &record;
      break;
    }
    // The last "Default" record is the fallback.
    if (name == PayloadProxyFileConstants::kPlatformDefault) fallback = &record;
  }
  if (!chosen) chosen = fallback;
  if (!chosen) return false;

  defaultFolder = chosen->GetValue();
  chosen->folderName().Get(folderName);
  // Read as text because a flag conversion accepts only the whole texts "1" and "0". Here "1x"
  // counts as fixed, while "true" and an empty text do not.
  std::string fixed;
  chosen->fixedDestination().Get(fixed);
  // Unlike the other flags of the file, only the first character counts.
  isFixed = !fixed.empty() && fixed[0] == '1';
  return true;
}

bool ProxyFileDataStore::GetConflictingProcessesForPlatform(
    const std::string& platformName, std::map<std::string, bool>& processes) {
  processes.clear();
  XmlComplexTypeChild conflicting("ConflictingProcesses", Root(), Document());
  std::vector<ConflictingProcessInfo> records;
  auto out = std::back_inserter(records);
  // Here the platform's name is the container element itself, not an attribute as in "InstallDir",
  // and there is no "Default" fallback. A platform without entries gives an empty map, and the
  // method still returns true.
  XmlComplexTypeList<ConflictingProcessInfo>(platformName, "Process", &conflicting, Document())
      .Get(out);
  for (ConflictingProcessInfo& record : records) {
    const bool blocking = FlagOrFalse(record.Blocking());
    auto [entry, inserted] = processes.emplace(record.GetValue(), blocking);
    // A process listed twice is blocking if either entry is: 0 then 1 turns the stored flag to
    // true, 1 then 0 leaves it true.
    if (!inserted && blocking) entry->second = true;
  }
  return true;
}

unsigned long ProxyFileDataStore::GetAllAddRemoveInfoData(
    std::map<std::string, std::map<std::string, std::string>>& data) {
  data.clear();
  XmlComplexTypeChild info("AddRemoveInfo", Root(), Document());
  for (const std::string& childName : PayloadProxyFileConstants::addRemoveInfoChildren) {
    XmlComplexTypeChild child(childName, &info, Document());
    child.Node();
    // data[childName] makes the entry even when the child has no values, so the map ends up with
    // all eight names and the returned size is 8, not a count of the texts found.
    XmlPropertyMap("Value", "lang", &child, Document()).Get(data[childName]);
  }
  return data.size();
}

// Adds to `properties` without clearing it; each key is the shared prefix plus the child's name.
// If three of the eight children have text in the language and a driver code is given, the result
// is 4.
unsigned long ProxyFileDataStore::GetAddRemoveInfoForLanguage(
    const std::string& driverCode, const std::string& languageCode,
    std::map<std::string, std::string>& properties) {
  unsigned long count = 0;
  if (!languageCode.empty()) {
    AddRemoveInfo info("AddRemoveInfo", Root(), Document());
    for (const std::string& childName : PayloadProxyFileConstants::addRemoveInfoChildren) {
      std::string text;
      if (info.GetAddRemoveInfoValue(childName, languageCode, text)) {
        properties[NOLTConstants::kPropAddRemoveInfo + childName] = text;
        ++count;
      }
    }
  }
  if (!driverCode.empty()) {
    properties.emplace(NOLTConstants::kPropAddRemoveInfo + "DriverVeltoCode", driverCode);
    ++count;
  }
  return count;
}

bool ProxyFileDataStore::GetSuppressUninstallerForPlatform(const std::string& platformName,
                                                           bool& suppress) {
  suppress = false;
  std::map<std::string, bool> flags;
  // False means the entries could not be read. A platform that is not listed is no failure: the
  // result is true with `suppress` false, and "Default" is not consulted.
  if (!SuppressUninstaller().Get(flags)) return false;
  auto found = flags.find(platformName);
  if (found != flags.end()) suppress = found->second;
  return true;
}

// Only ever sets `independent` to true, so the caller has to start it at false; a zero attribute
// leaves it alone. The returned true says nothing about the answer.
bool ProxyFileDataStore::IsLanguageIndependent(bool& independent) {
  XmlComplexTypeChild languages("Languages", Root(), Document());
  int value = 0;
  // A decimal integer rather than a flag: "2" counts, "true" does not.
  if (XmlAttributeValue("languageIndependent", &languages).Get<int>(value) && value != 0) {
    independent = true;
  }
  return true;
}

}  // namespace PayloadProxy
