/*
 * Reads and writes the text of one element, which the base class finds through Node() on each
 * call.
 */
#include "foundation/XmlProperty.h"

#include "foundation/ChangeDiffTypeImpl.h"

XmlProperty::XmlProperty(const std::string& name, XmlBackedObject* parent, XmlDocument* document)
    : XmlBackedObject(name, parent, document) {}

XmlProperty::~XmlProperty() = default;

template <>
bool XmlProperty::Get<std::string>(std::string& value) {
  value = Node().GetNodeValue();
  return true;
}

template <>
bool XmlProperty::Get<int>(int& value) {
  return QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(Node().GetNodeValue(), value);
}

template <>
bool XmlProperty::Set<std::string>(const std::string& value) {
  Node().SetNodeValue(value);
  // The text is already in place when the element gets attached.
  return AttachAfterWrite();
}
