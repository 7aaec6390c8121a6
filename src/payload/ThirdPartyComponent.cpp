/*
 * Walks from the component element of a proxy document down to its metadata, arguments, success
 * codes and capabilities, with a small view object for each XML element. Each step down builds the
 * child view with this view as parent and passes it through Bound, so the child has found its
 * element before the parent can go away. The leaves are properties, attributes, maps and lists
 * that give the text when the caller reads them. The views share one document, which they refer to
 * and do not own. Arguments, SuccessCodes and Capabilities each have children named Install,
 * Repair and Uninstall; the parent view tells them apart.
 */
#include "payload/ThirdPartyComponent.h"

namespace PayloadProxy {

namespace {

// Element views are handed out bound: a caller may keep one after the view it
// came from (often a temporary) is gone, and binding later would reach for
// that parent.
template <typename T>
T Bound(T view) {
  // Called for its effect on the view; the returned node is not needed. It must come before the
  // return: the view classes below declare their own copy operations and so have no implicit move,
  // which means the caller gets a copy, and the binding has to be in place to be copied along.
  view.Node();
  return view;
}

// Only "1" supports an operation; anything that is not a flag does not.
bool FlagAttribute(const std::string& name, XmlBackedObject* owner) {
  bool value = false;
  // The && matters in both directions: the value counts only if the conversion succeeded. "1"
  // gives true and true, so true; "0" converts but yields false; a missing attribute fails the
  // conversion, so the result is false as well.
  return XmlAttributeValue(name, owner).Get<bool>(value) && value;
}

}  // namespace

ThirdPartyMetadata::ThirdPartyMetadata(const std::string& name, XmlBackedObject* parent,
                                       XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
ThirdPartyMetadata::~ThirdPartyMetadata() = default;
// Properties, unlike the element views, are not bound here. They are given this view as owner, so
// keep the metadata view alive while reading them. Reading in one expression works, because a
// temporary lives until the end of the full expression.
XmlProperty ThirdPartyMetadata::Type() { return XmlProperty("Type", this, GetDocument()); }
XmlProperty ThirdPartyMetadata::Name() { return XmlProperty("Name", this, GetDocument()); }
XmlProperty ThirdPartyMetadata::NameScript() {
  return XmlProperty("NameScript", this, GetDocument());
}
XmlProperty ThirdPartyMetadata::IsInstalledScript() {
  return XmlProperty("IsInstalledScript", this, GetDocument());
}

ThirdPartyInstallArguments::ThirdPartyInstallArguments(const std::string& name,
                                                       XmlBackedObject* parent,
                                                       XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
ThirdPartyInstallArguments::~ThirdPartyInstallArguments() = default;
XmlPropertyMap ThirdPartyInstallArguments::ThirdPartyArgumentsMap() {
  Node();  // the map is a copy of this view: bind before copying
  return XmlPropertyMap("Argument", "name", this, GetDocument());
}

ThirdPartyUninstallArguments::ThirdPartyUninstallArguments(const std::string& name,
                                                           XmlBackedObject* parent,
                                                           XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
ThirdPartyUninstallArguments::~ThirdPartyUninstallArguments() = default;
XmlPropertyMap ThirdPartyUninstallArguments::ThirdPartyArgumentsMap() {
  // A view obtained through ThirdPartyArguments is bound already; this covers one that was
  // constructed directly.
  Node();
  return XmlPropertyMap("Argument", "name", this, GetDocument());
}

ThirdPartyRepairArguments::ThirdPartyRepairArguments(const std::string& name,
                                                     XmlBackedObject* parent, XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
ThirdPartyRepairArguments::~ThirdPartyRepairArguments() = default;
XmlPropertyMap ThirdPartyRepairArguments::ThirdPartyArgumentsMap() {
  Node();
  return XmlPropertyMap("Argument", "name", this, GetDocument());
}

ThirdPartyArguments::ThirdPartyArguments(const std::string& name, XmlBackedObject* parent,
                                         XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
ThirdPartyArguments::~ThirdPartyArguments() = default;
// Prefix and delimiter sit on the "Arguments" element itself, so all three operations share one
// pair. Nothing is joined here: with prefix "--" and delimiter "=", the caller has to build
// "--dir=x" from the map entry dir with value x.
XmlAttributeValue ThirdPartyArguments::Prefix() { return XmlAttributeValue("prefix", this); }
XmlAttributeValue ThirdPartyArguments::Delimiter() { return XmlAttributeValue("delimiter", this); }
ThirdPartyInstallArguments ThirdPartyArguments::ThirdPartyInstallArgumentsData() {
  return Bound(ThirdPartyInstallArguments("Install", this, GetDocument()));
}
ThirdPartyUninstallArguments ThirdPartyArguments::ThirdPartyUninstallArgumentsData() {
  return Bound(ThirdPartyUninstallArguments("Uninstall", this, GetDocument()));
}
ThirdPartyRepairArguments ThirdPartyArguments::ThirdPartyRepairArgumentsData() {
  return Bound(ThirdPartyRepairArguments("Repair", this, GetDocument()));
}

// Built straight from a node, not from a name and a parent, so it has its element from the start
// and needs no Bound.
ThirdPartyInstallSuccessRanges::ThirdPartyInstallSuccessRanges(XmlNode node)
    : XmlBackedObject(node) {}
ThirdPartyInstallSuccessRanges::~ThirdPartyInstallSuccessRanges() = default;
// The bounds are handed out as they stand, with no check that lower is not above upper. As both
// ends are inclusive, a single exit code such as 5 is written with both bounds set to 5.
XmlAttributeValue ThirdPartyInstallSuccessRanges::LowerBound() {
  return XmlAttributeValue("lowerBound", this);
}
XmlAttributeValue ThirdPartyInstallSuccessRanges::UpperBound() {
  return XmlAttributeValue("upperBound", this);
}

ThirdPartySuccessCodes::ThirdPartySuccessCodes(const std::string& name, XmlBackedObject* parent,
                                               XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
ThirdPartySuccessCodes::~ThirdPartySuccessCodes() = default;
// The list is made over a bound view of the operation's element, so it reads
// that element even after this view is gone.
XmlComplexTypeList<ThirdPartyInstallSuccessRanges> ThirdPartySuccessCodes::Ranges(
    const std::string& operation) {
  // The plain base class is enough, since only the "Range" children are wanted. The element is a
  // local that ends with this function, so it has to be bound before the list is made from it.
  XmlComplexTypeChild element = Bound(XmlComplexTypeChild(operation, this, GetDocument()));
  return XmlComplexTypeList<ThirdPartyInstallSuccessRanges>("Range", &element);
}
XmlComplexTypeList<ThirdPartyInstallSuccessRanges>
ThirdPartySuccessCodes::GetInstallSuccessRanges() {
  return Ranges("Install");
}
XmlComplexTypeList<ThirdPartyInstallSuccessRanges>
ThirdPartySuccessCodes::GetRepairSuccessRanges() {
  // The record type is named after install but serves all operations; only the element name passed
  // here selects whose ranges are read.
  return Ranges("Repair");
}
XmlComplexTypeList<ThirdPartyInstallSuccessRanges>
ThirdPartySuccessCodes::GetUninstallSuccessRanges() {
  return Ranges("Uninstall");
}

ThirdPartyCapabilitiesInstall::ThirdPartyCapabilitiesInstall(const std::string& name,
                                                             XmlBackedObject* parent,
                                                             XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
ThirdPartyCapabilitiesInstall::~ThirdPartyCapabilitiesInstall() = default;
// Install has a message but no support flag, unlike repair and uninstall below.
XmlPropertyMap ThirdPartyCapabilitiesInstall::InstallMessage() {
  Node();
  return XmlPropertyMap("Value", "lang", this, GetDocument());
}

ThirdPartyCapabilitiesRepair::ThirdPartyCapabilitiesRepair(const std::string& name,
                                                           XmlBackedObject* parent,
                                                           XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
ThirdPartyCapabilitiesRepair::~ThirdPartyCapabilitiesRepair() = default;
XmlPropertyMap ThirdPartyCapabilitiesRepair::RepairMessage() {
  Node();
  return XmlPropertyMap("Value", "lang", this, GetDocument());
}
// Without a "Repair" element the attribute reads empty, so repair counts as unsupported unless the
// proxy declares it.
bool ThirdPartyCapabilitiesRepair::SupportsRepair() { return FlagAttribute("isRepairable", this); }

ThirdPartyCapabilitiesUninstall::ThirdPartyCapabilitiesUninstall(const std::string& name,
                                                                 XmlBackedObject* parent,
                                                                 XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
ThirdPartyCapabilitiesUninstall::~ThirdPartyCapabilitiesUninstall() = default;
XmlPropertyMap ThirdPartyCapabilitiesUninstall::UninstallMessage() {
  Node();
  return XmlPropertyMap("Value", "lang", this, GetDocument());
}
bool ThirdPartyCapabilitiesUninstall::SupportsUninstall() {
  return FlagAttribute("isUninstallable", this);
}

ThirdPartyCapabilities::ThirdPartyCapabilities(const std::string& name, XmlBackedObject* parent,
                                               XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
ThirdPartyCapabilities::~ThirdPartyCapabilities() = default;
ThirdPartyCapabilitiesInstall ThirdPartyCapabilities::ThirdPartyCapabilitiesInstallData() {
  return Bound(ThirdPartyCapabilitiesInstall("Install", this, GetDocument()));
}
ThirdPartyCapabilitiesRepair ThirdPartyCapabilities::ThirdPartyCapabilitiesRepairData() {
  return Bound(ThirdPartyCapabilitiesRepair("Repair", this, GetDocument()));
}
ThirdPartyCapabilitiesUninstall ThirdPartyCapabilities::ThirdPartyCapabilitiesUninstallData() {
  return Bound(ThirdPartyCapabilitiesUninstall("Uninstall", this, GetDocument()));
}

ThirdPartyComponent::ThirdPartyComponent(const std::string& name, XmlBackedObject* parent,
                                         XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
ThirdPartyComponent::~ThirdPartyComponent() = default;
// The section names here are fixed, while the name of the component's own element comes from
// whoever constructs it. A section that is absent still gives a usable view, one that reads empty,
// so callers cannot tell it from an empty section by the returned object alone.
ThirdPartyMetadata ThirdPartyComponent::ThirdPartyMetadataData() {
  return Bound(ThirdPartyMetadata("Metadata", this, GetDocument()));
}
ThirdPartyArguments ThirdPartyComponent::ThirdPartyArgumentsData() {
  return Bound(ThirdPartyArguments("Arguments", this, GetDocument()));
}
ThirdPartySuccessCodes ThirdPartyComponent::ThirdPartySuccessCodesData() {
  return Bound(ThirdPartySuccessCodes("SuccessCodes", this, GetDocument()));
}
ThirdPartyCapabilities ThirdPartyComponent::ThirdPartyCapabilitiesData() {
  return Bound(ThirdPartyCapabilities("Capabilities", this, GetDocument()));
}

}  // namespace PayloadProxy
