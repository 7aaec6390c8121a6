#pragma once
// Base of the element classes that the installer's file models are made of: an
// XmlBackedObject whose accessors hand out views (XmlProperty,
// XmlAttributeValue, lists, maps) on its element.
// Thread-safety: as for XmlBackedObject.

#include <string>

#include "foundation/XmlBackedObject.h"

class XmlComplexTypeChild : public XmlBackedObject {
 public:
  // The child element `name` of `parent`, bound when first used.
  XmlComplexTypeChild(const std::string& name, XmlBackedObject* parent, XmlDocument* document);
  // An existing element, as read from a list.
  explicit XmlComplexTypeChild(XmlNode node);
  XmlComplexTypeChild(const XmlComplexTypeChild&) = default;
  XmlComplexTypeChild& operator=(const XmlComplexTypeChild&) = default;
  ~XmlComplexTypeChild() override;
};
