#pragma once
// The "ThirdPartyComponent" section of a proxy file: how to run the installer
// of a payload that was not made for this system. Its metadata (type, package
// name or a script that yields it, a script that tells whether the package is
// installed), the arguments per operation, the exit codes that count as
// success per operation, and which operations are supported with the message
// to show for each.
//
// Every element view here binds to its element when it is handed out, so a
// view kept after the view that made it has gone still reads its element; it
// must not outlive the store's document. Missing elements read empty.
// Thread-safety: none.

#include <string>

#include "foundation/XmlAttributeValue.h"
#include "foundation/XmlComplexTypeChild.h"
#include "foundation/XmlComplexTypeList.h"
#include "foundation/XmlProperty.h"
#include "foundation/XmlPropertyMap.h"

namespace PayloadProxy {

// "Metadata": the package's type, name and scripts.
class ThirdPartyMetadata : public XmlComplexTypeChild {
 public:
  ThirdPartyMetadata(const std::string& name, XmlBackedObject* parent, XmlDocument* document);
  ~ThirdPartyMetadata() override;
  ThirdPartyMetadata(const ThirdPartyMetadata&) = default;
  ThirdPartyMetadata& operator=(const ThirdPartyMetadata&) = default;

  XmlProperty Type();
  XmlProperty Name();
  XmlProperty NameScript();
  XmlProperty IsInstalledScript();
};

// "Install", "Uninstall" or "Repair" under "Arguments": argument name to value.
class ThirdPartyInstallArguments : public XmlComplexTypeChild {
 public:
  ThirdPartyInstallArguments(const std::string& name, XmlBackedObject* parent,
                             XmlDocument* document);
  ~ThirdPartyInstallArguments() override;
  ThirdPartyInstallArguments(const ThirdPartyInstallArguments&) = default;
  ThirdPartyInstallArguments& operator=(const ThirdPartyInstallArguments&) = default;

  XmlPropertyMap ThirdPartyArgumentsMap();  // "Argument"@name
};

class ThirdPartyUninstallArguments : public XmlComplexTypeChild {
 public:
  ThirdPartyUninstallArguments(const std::string& name, XmlBackedObject* parent,
                               XmlDocument* document);
  ~ThirdPartyUninstallArguments() override;
  ThirdPartyUninstallArguments(const ThirdPartyUninstallArguments&) = default;
  ThirdPartyUninstallArguments& operator=(const ThirdPartyUninstallArguments&) = default;

  XmlPropertyMap ThirdPartyArgumentsMap();  // "Argument"@name
};

class ThirdPartyRepairArguments : public XmlComplexTypeChild {
 public:
  ThirdPartyRepairArguments(const std::string& name, XmlBackedObject* parent,
                            XmlDocument* document);
  ~ThirdPartyRepairArguments() override;
  ThirdPartyRepairArguments(const ThirdPartyRepairArguments&) = default;
  ThirdPartyRepairArguments& operator=(const ThirdPartyRepairArguments&) = default;

  XmlPropertyMap ThirdPartyArgumentsMap();  // "Argument"@name
};

// "Arguments": what goes before each argument name and between name and value.
class ThirdPartyArguments : public XmlComplexTypeChild {
 public:
  ThirdPartyArguments(const std::string& name, XmlBackedObject* parent, XmlDocument* document);
  ~ThirdPartyArguments() override;
  ThirdPartyArguments(const ThirdPartyArguments&) = default;
  ThirdPartyArguments& operator=(const ThirdPartyArguments&) = default;

  XmlAttributeValue Prefix();     // "prefix"
  XmlAttributeValue Delimiter();  // "delimiter"
  ThirdPartyInstallArguments ThirdPartyInstallArgumentsData();
  ThirdPartyUninstallArguments ThirdPartyUninstallArgumentsData();
  ThirdPartyRepairArguments ThirdPartyRepairArgumentsData();
};

// One "Range" of exit codes (decimal, inclusive), of any of the operations.
class ThirdPartyInstallSuccessRanges : private XmlBackedObject {
 public:
  explicit ThirdPartyInstallSuccessRanges(XmlNode node);
  ~ThirdPartyInstallSuccessRanges() override;
  ThirdPartyInstallSuccessRanges(const ThirdPartyInstallSuccessRanges&) = default;
  ThirdPartyInstallSuccessRanges& operator=(const ThirdPartyInstallSuccessRanges&) = default;

  XmlAttributeValue LowerBound();  // "lowerBound"
  XmlAttributeValue UpperBound();  // "upperBound"
};

// "SuccessCodes": the ranges of each operation.
class ThirdPartySuccessCodes : public XmlComplexTypeChild {
 public:
  ThirdPartySuccessCodes(const std::string& name, XmlBackedObject* parent, XmlDocument* document);
  ~ThirdPartySuccessCodes() override;
  ThirdPartySuccessCodes(const ThirdPartySuccessCodes&) = default;
  ThirdPartySuccessCodes& operator=(const ThirdPartySuccessCodes&) = default;

  XmlComplexTypeList<ThirdPartyInstallSuccessRanges> GetInstallSuccessRanges();
  XmlComplexTypeList<ThirdPartyInstallSuccessRanges> GetRepairSuccessRanges();
  XmlComplexTypeList<ThirdPartyInstallSuccessRanges> GetUninstallSuccessRanges();

 private:
  XmlComplexTypeList<ThirdPartyInstallSuccessRanges> Ranges(const std::string& operation);
};

// "Capabilities" / "Install": the message per language.
class ThirdPartyCapabilitiesInstall : public XmlComplexTypeChild {
 public:
  ThirdPartyCapabilitiesInstall(const std::string& name, XmlBackedObject* parent,
                                XmlDocument* document);
  ~ThirdPartyCapabilitiesInstall() override;
  ThirdPartyCapabilitiesInstall(const ThirdPartyCapabilitiesInstall&) = default;
  ThirdPartyCapabilitiesInstall& operator=(const ThirdPartyCapabilitiesInstall&) = default;

  XmlPropertyMap InstallMessage();  // "Value"@lang
};

// "Capabilities" / "Repair": whether repair is supported, and its message.
class ThirdPartyCapabilitiesRepair : public XmlComplexTypeChild {
 public:
  ThirdPartyCapabilitiesRepair(const std::string& name, XmlBackedObject* parent,
                               XmlDocument* document);
  ~ThirdPartyCapabilitiesRepair() override;
  ThirdPartyCapabilitiesRepair(const ThirdPartyCapabilitiesRepair&) = default;
  ThirdPartyCapabilitiesRepair& operator=(const ThirdPartyCapabilitiesRepair&) = default;

  XmlPropertyMap RepairMessage();  // "Value"@lang
  // True only when "isRepairable" is "1".
  bool SupportsRepair();
};

// "Capabilities" / "Uninstall": whether removal is supported, and its message.
class ThirdPartyCapabilitiesUninstall : public XmlComplexTypeChild {
 public:
  ThirdPartyCapabilitiesUninstall(const std::string& name, XmlBackedObject* parent,
                                  XmlDocument* document);
  ~ThirdPartyCapabilitiesUninstall() override;
  ThirdPartyCapabilitiesUninstall(const ThirdPartyCapabilitiesUninstall&) = default;
  ThirdPartyCapabilitiesUninstall& operator=(const ThirdPartyCapabilitiesUninstall&) = default;

  XmlPropertyMap UninstallMessage();  // "Value"@lang
  // True only when "isUninstallable" is "1".
  bool SupportsUninstall();
};

class ThirdPartyCapabilities : public XmlComplexTypeChild {
 public:
  ThirdPartyCapabilities(const std::string& name, XmlBackedObject* parent, XmlDocument* document);
  ~ThirdPartyCapabilities() override;
  ThirdPartyCapabilities(const ThirdPartyCapabilities&) = default;
  ThirdPartyCapabilities& operator=(const ThirdPartyCapabilities&) = default;

  ThirdPartyCapabilitiesInstall ThirdPartyCapabilitiesInstallData();
  ThirdPartyCapabilitiesRepair ThirdPartyCapabilitiesRepairData();
  ThirdPartyCapabilitiesUninstall ThirdPartyCapabilitiesUninstallData();
};

// "ThirdPartyComponent" under the proxy's root.
class ThirdPartyComponent : public XmlComplexTypeChild {
 public:
  ThirdPartyComponent(const std::string& name, XmlBackedObject* parent, XmlDocument* document);
  ~ThirdPartyComponent() override;
  ThirdPartyComponent(const ThirdPartyComponent&) = default;
  ThirdPartyComponent& operator=(const ThirdPartyComponent&) = default;

  ThirdPartyMetadata ThirdPartyMetadataData();
  ThirdPartyArguments ThirdPartyArgumentsData();
  ThirdPartySuccessCodes ThirdPartySuccessCodesData();
  ThirdPartyCapabilities ThirdPartyCapabilitiesData();
};

}  // namespace PayloadProxy
