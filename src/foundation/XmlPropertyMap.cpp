/*
 * Converts between a map and repeated child elements. The Get forms differ only in the conversion
 * they hand to Walk, which does the filtering; Set rebuilds the children from the map and then
 * attaches the element if it has to.
 */
#include "foundation/XmlPropertyMap.h"

#include "foundation/ChangeDiffTypeImpl.h"

XmlPropertyMap::XmlPropertyMap(const std::string& name, const std::string& itemName,
                               const std::string& keyAttribute, XmlBackedObject* parent,
                               XmlDocument* document)
    : XmlBackedObject(name, parent, document), itemName_(itemName), keyAttribute_(keyAttribute) {}

// Copying the object makes Node() here refer to that object's own element instead of a named child
// below it.
XmlPropertyMap::XmlPropertyMap(const std::string& itemName, const std::string& keyAttribute,
                               XmlBackedObject* object, XmlDocument*)
    : XmlBackedObject(*object), itemName_(itemName), keyAttribute_(keyAttribute) {}

XmlPropertyMap::~XmlPropertyMap() = default;

template <typename Convert, typename V>
bool XmlPropertyMap::Walk(std::map<std::string, V>& out, Convert convert) {
  out.clear();
  for (const XmlNode& child : Node().ChildNodes()) {
    std::string key = child.GetAttribute(keyAttribute_);
    // Duplicates are skipped before conversion: for key a with texts 1 and then 2, the map keeps
    // 1, and the second text cannot make the call fail.
    if (key.empty() || child.NodeName() != itemName_ || out.count(key)) continue;
    V value;
    if (!convert(child.GetNodeValue(), value)) return false;
    out.emplace(std::move(key), std::move(value));
  }
  return true;
}

template <>
bool XmlPropertyMap::Get<std::string, std::string>(std::map<std::string, std::string>& out) {
  return Walk(out, [](const std::string& text, std::string& value) {
    value = text;
    return true;
  });
}

template <>
bool XmlPropertyMap::Get<std::string, bool>(std::map<std::string, bool>& out) {
  return Walk(out, [](const std::string& text, bool& value) {
    return QRN::ChangeDiffTypeImpl<std::string, bool>::ChangeType(text, value);
  });
}

template <>
unsigned long XmlPropertyMap::Set<std::string, std::string>(
    const std::map<std::string, std::string>& values) {
  XmlNode element = Node();
  // ChildNodes() returns its own list, so removing from the element does not disturb the loop.
  for (XmlNode& child : element.ChildNodes()) element.RemoveChild(child);
  for (const auto& [key, value] : values) {
    XmlNode item = NewElement(element.Document(), itemName_);
    item.SetNodeValue(value);
    item.SetAttribute(keyAttribute_, key);
    element.AppendChild(item);
  }
  // The items are complete before the element joins the tree; an object without a parent has
  // nothing to attach to.
  if (HasParent() && !IsAttached()) AttachNodePath();
  return values.size();
}
