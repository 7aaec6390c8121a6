#pragma once
// The text of the child element `name` of a parent object. A missing element
// reads as empty text and is created, with any missing ancestors, by Set.
// Thread-safety and ownership as for XmlBackedObject.

#include <string>

#include "foundation/XmlBackedObject.h"

class XmlProperty : private XmlBackedObject {
 public:
  XmlProperty(const std::string& name, XmlBackedObject* parent, XmlDocument* document);
  XmlProperty(const XmlProperty&) = default;
  XmlProperty& operator=(const XmlProperty&) = default;
  ~XmlProperty() override;

  // Get<std::string>: the text, always true. Get<int>: the text converted;
  // false when it does not convert (an empty or missing text included).
  template <typename T>
  bool Get(T& value);
  // Set<std::string>: replaces the text and attaches the element when needed.
  template <typename T>
  bool Set(const T& value);
};

template <>
bool XmlProperty::Get<std::string>(std::string& value);
template <>
bool XmlProperty::Get<int>(int& value);
template <>
bool XmlProperty::Set<std::string>(const std::string& value);
