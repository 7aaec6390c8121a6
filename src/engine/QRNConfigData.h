#pragma once
// The application-management configuration file that a payload may install:
// an XML file (root "Configuration") of blocks, each holding settings. A
// "Payload" block holds the installing payload's own settings; an "Other"
// block those of the payload its "veltoCode" attribute names. A setting is a
// "Data" element: attribute "key", the value as its text, and attribute
// "protected"; exactly "0" there puts it into the product-configuration cache
// (bucket 1), anything else into the master database (bucket 0).
//
// The classes are views over one loaded document: they must not outlive the
// store that holds it. Thread-safety: none; one thread at a time.

#include <string>

#include "database/VuskSession.h"
#include "foundation/XmlAttributeValue.h"
#include "foundation/XmlBackedObject.h"
#include "foundation/XmlComplexTypeList.h"
#include "foundation/XmlObjectDataStore.h"

namespace QRNConfigData {

// One "Data" element.
class QRNConfigProperty : public XmlBackedObject {
 public:
  explicit QRNConfigProperty(XmlNode node) : XmlBackedObject(node) {}
  QRNConfigProperty(const QRNConfigProperty&) = default;
  QRNConfigProperty& operator=(const QRNConfigProperty&) = default;
  ~QRNConfigProperty() override = default;

  // The "key" attribute; empty when absent.
  std::string PropertyName();
  // The element's text.
  std::string PropertyValue();
  // 1 when the "protected" attribute is exactly "0", else 0.
  int PropertyBucket();
};

// One "Payload" or "Other" element.
class QRNConfigBlock : public XmlBackedObject {
 public:
  explicit QRNConfigBlock(XmlNode node) : XmlBackedObject(node) {}
  QRNConfigBlock(const QRNConfigBlock&) = default;
  QRNConfigBlock& operator=(const QRNConfigBlock&) = default;
  ~QRNConfigBlock() override = default;

  // The "veltoCode" attribute: the payload under whose scope the settings are
  // stored. The view refers to this block and must not outlive it.
  XmlAttributeValue ScopingValue() { return XmlAttributeValue("veltoCode", this); }
  // The block's "Data" children, in document order.
  XmlComplexTypeList<QRNConfigProperty> Data() {
    return XmlComplexTypeList<QRNConfigProperty>("Data", this);
  }
  bool IsPayloadBlock() const { return NodeName() == "Payload"; }
};

class QRNConfigDataStore : public XmlObjectDataStore {
 public:
  QRNConfigDataStore() : XmlObjectDataStore("Configuration") {}

  // The root's "Payload" and "Other" children. Only with a document (after
  // a successful Load or CreateDocument); throws std::logic_error otherwise.
  XmlComplexTypeList<QRNConfigBlock> PayloadConfigData();
  XmlComplexTypeList<QRNConfigBlock> OtherConfigData();
};

// Copies the settings of the configuration file and then of its override
// companion (each only when its path is not empty) into the product-
// configuration sessions (domain 1, the block's scope, the key, the value),
// stamps `veltoCode` into the "Payload" blocks and saves a file that changed
// over itself, then records the paths as payload data of `veltoCode` (domain
// 0, "QRNConfigPath" and, when given, "QRNConfigOverridePath") in the
// installed-products session.
//
// Status: 0 done; 1 a file cannot be loaded, or an "Other" block names
// `veltoCode` itself; 5 a changed file cannot be saved; 100 + s, 200 + s,
// 300 + s a database write of a setting, of the configuration path, of the
// override path returned the status s; 9999 a session is null.
//
// Both files are loaded and checked before anything is written, so a missing
// or malformed file, or a forbidden "Other" block, leaves the sessions and
// both files as they were. A later failure leaves the writes made so far
// pending in the sessions, which the caller rolls back; nothing is committed
// here. Any thread that owns the three sessions.
int QRNConfigToVusk(std::string const& configPath, std::string const& overridePath,
                    std::string const& veltoCode, vuskiSession* vuskSession,
                    vuskiSession* kdwMasterSession, vuskiSession* kdwCacheSession);

}  // namespace QRNConfigData
