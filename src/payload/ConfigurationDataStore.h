#pragma once
// The object model of the media configuration "Setup.xml" in the medium's
// "payloads" folder: which payload folder holds the driver (the product the
// session installs) and, for media of several volumes, which payload folders
// lie on which volume and where. The installer only reads it; the file is
// optional.
//
// Missing elements and attributes read as empty; only the first "Driver"
// counts, and only "Volume" elements of "Media" count, in document order.
// Views must not outlive the store's document; a record view (VolumeInfo,
// PayloadLocation) is bound to its element, so the lists it hands out read
// that element even after the record is gone. Without a document every view
// reads empty. Thread-safety: none.

#include <string>

#include "foundation/XmlAttributeValue.h"
#include "foundation/XmlBackedObject.h"
#include "foundation/XmlComplexTypeChild.h"
#include "foundation/XmlComplexTypeList.h"
#include "foundation/XmlObjectDataStore.h"
#include "foundation/XmlProperty.h"

namespace ConfigurationData {

// One "Payload" of a volume: a payload folder name, compared exactly, and the
// payload's location on the volume.
class PayloadLocation : private XmlBackedObject {
 public:
  explicit PayloadLocation(XmlNode node);
  ~PayloadLocation() override;
  PayloadLocation(const PayloadLocation&) = default;
  PayloadLocation& operator=(const PayloadLocation&) = default;

  XmlAttributeValue Folder();  // "folder"
  std::string Path();          // the element's text
};

// One "Volume" of "Media"; its position among them, from 1, is its order.
class VolumeInfo : private XmlBackedObject {
 public:
  explicit VolumeInfo(XmlNode node);
  ~VolumeInfo() override;
  VolumeInfo(const VolumeInfo&) = default;
  VolumeInfo& operator=(const VolumeInfo&) = default;

  XmlProperty Name();                                      // the volume's name as the user sees it
  XmlComplexTypeList<PayloadLocation> PayloadLocations();  // "Payloads"/"Payload"
};

// "Driver": names the folder of the driver payload.
class DriverPayloadData : public XmlComplexTypeChild {
 public:
  DriverPayloadData(const std::string& name, XmlBackedObject* parent, XmlDocument* document);
  ~DriverPayloadData() override;
  DriverPayloadData(const DriverPayloadData&) = default;
  DriverPayloadData& operator=(const DriverPayloadData&) = default;

  XmlAttributeValue Folder();  // "folder"
};

class ConfigurationDataStore : public XmlObjectDataStore {
 public:
  // An empty store for the root "Setup". Load (inherited) accepts a root of
  // any name and returns false for a missing, unreadable or malformed file.
  ConfigurationDataStore();
  virtual ~ConfigurationDataStore();

  DriverPayloadData DriverPayload();
  XmlComplexTypeList<VolumeInfo> VolumeInfoList();  // "Media"/"Volume"

 private:
  XmlBackedObject* Root();

  XmlBackedObject detachedRoot_;  // stands in for the root without a document
};

}  // namespace ConfigurationData
