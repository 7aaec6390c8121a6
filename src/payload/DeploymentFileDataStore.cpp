/*
 * Gives named access to a deployment file's property map and its list of payload actions. Both
 * views start from Root, which falls back to a detached element when no document exists.
 */
#include "payload/DeploymentFileDataStore.h"

namespace DeploymentFile {

namespace {
const std::string kRootName = "Deployment";
}  // namespace

PayloadData::PayloadData(XmlNode node) : XmlBackedObject(node) {}
PayloadData::~PayloadData() = default;
XmlAttributeValue PayloadData::VeltoCode() { return XmlAttributeValue("veltoCode", this); }
XmlProperty PayloadData::Action() { return XmlProperty("Action", this, GetDocument()); }

DeploymentFileDataStore::DeploymentFileDataStore()
    : XmlObjectDataStore(kRootName), detachedRoot_(kRootName, nullptr, nullptr) {}

DeploymentFileDataStore::~DeploymentFileDataStore() = default;

// The fallback has no document, so views built on it have nothing to read or write.
XmlBackedObject* DeploymentFileDataStore::Root() {
  XmlBackedObject* root = GetRootBackingObject();
  return root ? root : &detachedRoot_;
}

XmlPropertyMap DeploymentFileDataStore::Properties() {
  // Entries are "Property" elements inside "Properties", keyed by their "name" attribute.
  return XmlPropertyMap("Properties", "Property", "name", Root(), Root()->GetDocument());
}

XmlComplexTypeList<PayloadData> DeploymentFileDataStore::Payloads() {
  return XmlComplexTypeList<PayloadData>("Payloads", "Payload", Root(), Root()->GetDocument());
}

}  // namespace DeploymentFile
