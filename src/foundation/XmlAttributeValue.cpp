/*
 * Reads and writes one attribute through the owner's element, fetched anew on each call, so no
 * value is cached here.
 */
#include "foundation/XmlAttributeValue.h"

#include "foundation/ChangeDiffTypeImpl.h"
#include "foundation/XmlBackedObject.h"

XmlAttributeValue::XmlAttributeValue(const std::string& attributeName, XmlBackedObject* owner)
    : attributeName_(attributeName), owner_(owner) {}

template <>
bool XmlAttributeValue::Get<std::string>(std::string& value) {
  value = owner_->Node().GetAttribute(attributeName_);
  return true;
}

template <>
bool XmlAttributeValue::Get<bool>(bool& value) {
  return QRN::ChangeDiffTypeImpl<std::string, bool>::ChangeType(
      owner_->Node().GetAttribute(attributeName_), value);
}

template <>
bool XmlAttributeValue::Get<int>(int& value) {
  return QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(
      owner_->Node().GetAttribute(attributeName_), value);
}

template <>
bool XmlAttributeValue::Set<std::string>(const std::string& value) {
  // The write comes first because Node() binds the owner and settles whether its element is
  // attached, which AttachAfterWrite then relies on.
  owner_->Node().SetAttribute(attributeName_, value);
  return owner_->AttachAfterWrite();
}
