#pragma once
// Key/value pairs kept in repeated child elements: each child named `itemName`
// gives its attribute `keyAttribute` as the key and its text as the value.
// Reading skips children of other names and children without a key, and the
// first child with a given key wins. Thread-safety and ownership as for
// XmlBackedObject.

#include <map>
#include <string>

#include "foundation/XmlBackedObject.h"

class XmlPropertyMap : private XmlBackedObject {
 public:
  // The items lie under the child element `name` of `parent`.
  XmlPropertyMap(const std::string& name, const std::string& itemName,
                 const std::string& keyAttribute, XmlBackedObject* parent, XmlDocument* document);
  // The items lie directly under `object`'s element; the view is a copy of
  // `object` (the document argument is not used).
  XmlPropertyMap(const std::string& itemName, const std::string& keyAttribute,
                 XmlBackedObject* object, XmlDocument* document);
  XmlPropertyMap(const XmlPropertyMap&) = default;
  XmlPropertyMap& operator=(const XmlPropertyMap&) = default;
  ~XmlPropertyMap() override;

  // Get<std::string, std::string>: clears `out` and fills it; true.
  // Get<std::string, bool>: the same with texts converted to flags; stops at
  // the first text that is not a flag and returns false (pairs read before stay).
  template <typename K, typename V>
  bool Get(std::map<K, V>& out);
  // Set<std::string, std::string>: replaces every child of the element (of any
  // name) by one item per entry in key order, attaches the element when
  // needed, and returns the number of items written.
  template <typename K, typename V>
  unsigned long Set(const std::map<K, V>& values);

 private:
  template <typename Convert, typename V>
  bool Walk(std::map<std::string, V>& out, Convert convert);

  std::string itemName_;
  std::string keyAttribute_;
};

template <>
bool XmlPropertyMap::Get<std::string, std::string>(std::map<std::string, std::string>& out);
template <>
bool XmlPropertyMap::Get<std::string, bool>(std::map<std::string, bool>& out);
template <>
unsigned long XmlPropertyMap::Set<std::string, std::string>(
    const std::map<std::string, std::string>& values);
