#include "payload/ConfigurationDataStore.h"

namespace ConfigurationData {

namespace {
const std::string kRootName = "Setup";
}  // namespace

PayloadLocation::PayloadLocation(XmlNode node) : XmlBackedObject(node) {}
PayloadLocation::~PayloadLocation() = default;
XmlAttributeValue PayloadLocation::Folder() { return XmlAttributeValue("folder", this); }
std::string PayloadLocation::Path() { return Node().GetNodeValue(); }

VolumeInfo::VolumeInfo(XmlNode node) : XmlBackedObject(node) {}
VolumeInfo::~VolumeInfo() = default;
XmlProperty VolumeInfo::Name() { return XmlProperty("Name", this, GetDocument()); }

XmlComplexTypeList<PayloadLocation> VolumeInfo::PayloadLocations() {
  // Made over a bound view of "Payloads", so the list does not reach back to
  // this record, which callers often hold only in a vector they go on to change.
  XmlComplexTypeChild payloads("Payloads", this, GetDocument());
  // Called for its effect, which is to bind the view to its element; the returned node is not
  // needed.
  payloads.Node();
  return XmlComplexTypeList<PayloadLocation>("Payload", &payloads);
}

DriverPayloadData::DriverPayloadData(const std::string& name, XmlBackedObject* parent,
                                     XmlDocument* document)
    : XmlComplexTypeChild(name, parent, document) {}
DriverPayloadData::~DriverPayloadData() = default;
XmlAttributeValue DriverPayloadData::Folder() { return XmlAttributeValue("folder", this); }

ConfigurationDataStore::ConfigurationDataStore()
    : XmlObjectDataStore(kRootName), detachedRoot_(kRootName, nullptr, nullptr) {}

ConfigurationDataStore::~ConfigurationDataStore() = default;

XmlBackedObject* ConfigurationDataStore::Root() {
  XmlBackedObject* root = GetRootBackingObject();
  return root ? root : &detachedRoot_;
}

DriverPayloadData ConfigurationDataStore::DriverPayload() {
  DriverPayloadData driver("Driver", Root(), Root()->GetDocument());
  // Binds the view to its element before it is returned by value.
  driver.Node();
  return driver;
}

XmlComplexTypeList<VolumeInfo> ConfigurationDataStore::VolumeInfoList() {
  return XmlComplexTypeList<VolumeInfo>("Media", "Volume", Root(), Root()->GetDocument());
}

}  // namespace ConfigurationData
