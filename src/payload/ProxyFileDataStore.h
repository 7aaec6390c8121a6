#pragma once
// The object model of a payload's proxy file, the XML description that lies
// beside the payload image (a full "<name>.proxy.xml" or a mini
// "<name>.boot.xml") and, as "Proxy.xml", at the root of the image itself. The
// installer only reads these files.
//
// Every accessor hands out a fresh view over the loaded document; nothing is
// copied out until the view is read. A missing element or attribute reads as
// empty text, an empty list or an empty map and leaves the document as it was.
// Names are compared exactly; in maps an item without a key is skipped and the
// first item with a given key wins.
//
// Lifetime: views refer to the store's document and to the object they came
// from. Element views (the classes below that derive from
// XmlComplexTypeChild) bind to their element when they are handed out, so
// reading them needs only the document; the other views (XmlProperty,
// XmlAttributeValue, lists and maps) need the object that made them too.
// Loading another file or releasing the store empties every earlier view.
// Without a document (before Load, or after a failed one) every view reads
// empty.
//
// Thread-safety: none; one store is used by one thread at a time.

#include <map>
#include <memory>
#include <string>

#include "foundation/XmlAttributeValue.h"
#include "foundation/XmlBackedObject.h"
#include "foundation/XmlComplexTypeChild.h"
#include "foundation/XmlComplexTypeList.h"
#include "foundation/XmlObjectDataStore.h"
#include "foundation/XmlProperty.h"
#include "foundation/XmlPropertyList.h"
#include "foundation/XmlPropertyMap.h"
#include "payload/ThirdPartyComponent.h"

namespace PayloadProxy {

// One "InstallDir" / "Platform" record: where a payload installs on one
// platform.
class InstallDirInfo : private XmlBackedObject {
 public:
  explicit InstallDirInfo(XmlNode node);
  ~InstallDirInfo() override;
  InstallDirInfo(const InstallDirInfo&) = default;
  InstallDirInfo& operator=(const InstallDirInfo&) = default;

  XmlAttributeValue platformName();      // "name"
  XmlAttributeValue folderName();        // "folderName"
  XmlAttributeValue fixedDestination();  // "isFixed"
  std::string GetValue();                // the default install folder
};

// One "Process" record of "ConflictingProcesses".
class ConflictingProcessInfo : private XmlBackedObject {
 public:
  explicit ConflictingProcessInfo(XmlNode node);
  ~ConflictingProcessInfo() override;
  ConflictingProcessInfo(const ConflictingProcessInfo&) = default;
  ConflictingProcessInfo& operator=(const ConflictingProcessInfo&) = default;

  XmlAttributeValue Blocking();  // "blocking"
  std::string GetValue();        // the process name
};

// One "Satisfies" / "ProductInfo" record.
class SatisfiesProductInfoData : private XmlBackedObject {
 public:
  explicit SatisfiesProductInfoData(XmlNode node);
  ~SatisfiesProductInfoData() override;
  SatisfiesProductInfoData(const SatisfiesProductInfoData&) = default;
  SatisfiesProductInfoData& operator=(const SatisfiesProductInfoData&) = default;

  XmlProperty Family();
  XmlProperty ProductName();
  XmlProperty Version();  // the child "ProductVersion"
};

// One "Requires" / "ProductInfo" record.
class RequiresProductInfoData : private XmlBackedObject {
 public:
  explicit RequiresProductInfoData(XmlNode node);
  ~RequiresProductInfoData() override;
  RequiresProductInfoData(const RequiresProductInfoData&) = default;
  RequiresProductInfoData& operator=(const RequiresProductInfoData&) = default;

  XmlProperty Family();
  XmlProperty ProductName();
  XmlAttributeValue MinVersion();  // "minVersion"
  XmlAttributeValue Visible();     // "visible"
};

// One "InstallDestinationMetadata" / "Destination" record.
class InstallDestinationMetadata : private XmlBackedObject {
 public:
  explicit InstallDestinationMetadata(XmlNode node);
  ~InstallDestinationMetadata() override;
  InstallDestinationMetadata(const InstallDestinationMetadata&) = default;
  InstallDestinationMetadata& operator=(const InstallDestinationMetadata&) = default;

  XmlProperty Root();
  XmlProperty TotalSize();
  XmlProperty MaxPathComponent();
};

// One "Streams" / "Stream" record: a file carried in the proxy as Base64 text.
class Stream : private XmlBackedObject {
 public:
  explicit Stream(XmlNode node);
  ~Stream() override;
  Stream(const Stream&) = default;
  Stream& operator=(const Stream&) = default;

  XmlAttributeValue StreamName();  // "name"
  XmlAttributeValue FileName();    // "fileName"
  XmlAttributeValue StreamMeta();  // "streamMeta"
  std::string GetValue();          // the Base64 text, not decoded
};

// "AddRemoveInfo": per child name of
// PayloadProxyFileConstants::addRemoveInfoChildren, texts keyed by language.
class AddRemoveInfo : public XmlComplexTypeChild {
 public:
  AddRemoveInfo(const std::string& name, XmlBackedObject* parent, XmlDocument* document);
  ~AddRemoveInfo() override;
  AddRemoveInfo(const AddRemoveInfo&) = default;
  AddRemoveInfo& operator=(const AddRemoveInfo&) = default;

  // The text of `childName` for `languageCode` (the first "Value" with that
  // "lang" wins). False, with `text` unchanged, when either argument is empty
  // or no such value exists.
  bool GetAddRemoveInfoValue(const std::string& childName, const std::string& languageCode,
                             std::string& text);
};

class ProxyFileDataStore : public XmlObjectDataStore {
 public:
  // An empty store for the root "PayloadInfo". Load (inherited) reads a file
  // and accepts a root element of any name; it returns false for a missing,
  // unreadable or malformed file and then leaves the store without document.
  ProxyFileDataStore();
  virtual ~ProxyFileDataStore();

  XmlAttributeValue Version();           // "version" of the root
  XmlPropertyMap InstallerProperties();  // "InstallerProperties"/"Property"@name
  XmlPropertyMap BuildInfo();            // "BuildInfo"/"Property"@name
  XmlPropertyMap EULAFiles();            // "EULAFiles"/"EULA"@isoCode, Base64 texts
  XmlPropertyMap SuppressUninstaller();  // "SuppressUninstaller"/"Platform"@name
  XmlPropertyList Languages();           // "Languages"/"Language"
  XmlPropertyList Upgrades();            // "Upgrades"/"VeltoCode"
  XmlPropertyList Conflicts();           // "Conflicts"/"VeltoCode"
  XmlComplexTypeList<SatisfiesProductInfoData> Satisfies();
  XmlComplexTypeList<RequiresProductInfoData> Requires();
  XmlComplexTypeList<InstallDestinationMetadata> InstallDestinationData();
  XmlComplexTypeList<Stream> StreamNodes();
  XmlProperty ManifestErrors();          // "ValidationResults"
  XmlProperty SystemRequirementsJSON();  // passed on unchanged
  XmlProperty UserPreferencesFlag();     // "UserPreferences"
  ThirdPartyComponent ThirdPartyComponentData();

  // The "InstallDir" record of `platformName`, else the last "Default"
  // record. False, with the outputs cleared, when there is neither. The fixed
  // flag is true when "isFixed" begins with the character 1.
  bool GetInstallDirInfoForPlatform(const std::string& platformName, std::string& defaultFolder,
                                    std::string& folderName, bool& isFixed);
  // Process name to blocking for the platform's element of
  // "ConflictingProcesses"; a process is blocking when any of its records
  // says "1". Always true.
  bool GetConflictingProcessesForPlatform(const std::string& platformName,
                                          std::map<std::string, bool>& processes);
  // Replaces `data` with one entry per add/remove information child (always
  // all eight), each mapping language codes to texts; returns the count.
  unsigned long GetAllAddRemoveInfoData(
      std::map<std::string, std::map<std::string, std::string>>& data);
  // Sets "AddRemoveInfo<child>" in `properties` for every child that has a
  // text for `languageCode`, and adds "AddRemoveInfoDriverVeltoCode" (without
  // replacing an existing entry) when `driverCode` is not empty. Returns how
  // many entries it set or offered.
  unsigned long GetAddRemoveInfoForLanguage(const std::string& driverCode,
                                            const std::string& languageCode,
                                            std::map<std::string, std::string>& properties);
  // The "SuppressUninstaller" flag of `platformName` (false when not listed).
  // False, with the flag false, when any of its texts is neither "1" nor "0".
  bool GetSuppressUninstallerForPlatform(const std::string& platformName, bool& suppress);
  // Sets the flag when "languageIndependent" of "Languages" is a non-zero
  // decimal integer; otherwise leaves it as the caller set it. Always true.
  bool IsLanguageIndependent(bool& independent);

 private:
  // The root object, or a detached stand-in while there is no document, so
  // views of an empty store read empty instead of failing.
  XmlBackedObject* Root();
  XmlDocument* Document();

  XmlBackedObject detachedRoot_;
};

}  // namespace PayloadProxy
