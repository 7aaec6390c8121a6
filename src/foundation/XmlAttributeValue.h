#pragma once
// One attribute of the element of an owner object. A missing attribute (or a
// missing element) reads as empty text; Set writes it and attaches the owner's
// element when needed. The owner is not owned and must outlive the view.
// Thread-safety: as for XmlBackedObject.

#include <string>

class XmlBackedObject;

class XmlAttributeValue {
 public:
  XmlAttributeValue(const std::string& attributeName, XmlBackedObject* owner);

  // Get<std::string>: the value, always true. Get<bool> and Get<int>: the value
  // converted; false when it does not convert (only "1" and "0" are flags).
  template <typename T>
  bool Get(T& value);
  // Set<std::string>: an empty attribute name changes nothing.
  template <typename T>
  bool Set(const T& value);

 private:
  std::string attributeName_;
  XmlBackedObject* owner_;
};

template <>
bool XmlAttributeValue::Get<std::string>(std::string& value);
template <>
bool XmlAttributeValue::Get<bool>(bool& value);
template <>
bool XmlAttributeValue::Get<int>(int& value);
template <>
bool XmlAttributeValue::Set<std::string>(const std::string& value);
