#pragma once
// The object model of a deployment file: the answers of one installation, a
// set of properties and one action per payload, so that it can be repeated
// without the wizard. Written as a pair named after the product (one file
// ending ".install.xml", one ending ".remove.xml") and read back for a silent
// run.
//
// To write: CreateDocument, Properties().Set(...), then one Payloads()
// .CreateItem() per payload with its VeltoCode and Action set, then
// Save(path, true). Missing elements read as empty; in the property map a
// "Property" without "name" is skipped and the first of a name wins.
//
// Views must not outlive the store's document. Without a document every view
// reads empty and writes go nowhere (Save then fails). Thread-safety: none.

#include <string>

#include "foundation/XmlAttributeValue.h"
#include "foundation/XmlBackedObject.h"
#include "foundation/XmlComplexTypeList.h"
#include "foundation/XmlObjectDataStore.h"
#include "foundation/XmlProperty.h"
#include "foundation/XmlPropertyMap.h"

namespace DeploymentFile {

// One "Payload": the payload's code and the action to take for it.
class PayloadData : private XmlBackedObject {
 public:
  explicit PayloadData(XmlNode node);
  ~PayloadData() override;
  PayloadData(const PayloadData&) = default;
  PayloadData& operator=(const PayloadData&) = default;

  XmlAttributeValue VeltoCode();  // "veltoCode"
  // "Action": "install" or "remove" in the files the installer writes. The
  // view refers to this record, which must outlive it.
  XmlProperty Action();
};

class DeploymentFileDataStore : public XmlObjectDataStore {
 public:
  // An empty store for the root "Deployment".
  DeploymentFileDataStore();
  virtual ~DeploymentFileDataStore();

  XmlPropertyMap Properties();                 // "Properties"/"Property"@name
  XmlComplexTypeList<PayloadData> Payloads();  // "Payloads"/"Payload"

 private:
  XmlBackedObject* Root();

  XmlBackedObject detachedRoot_;  // stands in for the root without a document
};

}  // namespace DeploymentFile
