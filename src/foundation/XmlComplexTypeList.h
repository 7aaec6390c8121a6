#pragma once
// Repeated child elements read as objects of an element class `T` (which must
// be constructible from an XmlNode and copyable). A missing list element reads
// as an empty list. Thread-safety and ownership as for XmlBackedObject.

#include <iterator>
#include <string>
#include <vector>

#include "foundation/XmlBackedObject.h"

template <typename T>
class XmlComplexTypeList : private XmlBackedObject {
 public:
  // The items are the children named `itemName` of the child element
  // `listName` of `parent`.
  XmlComplexTypeList(const std::string& listName, const std::string& itemName,
                     XmlBackedObject* parent, XmlDocument* document)
      : XmlBackedObject(listName, parent, document), itemName_(itemName) {}
  // The items lie directly under `object`'s element; the view is a copy of it.
  XmlComplexTypeList(const std::string& itemName, XmlBackedObject* object)
      : XmlBackedObject(*object), itemName_(itemName) {}
  XmlComplexTypeList(const XmlComplexTypeList&) = default;
  XmlComplexTypeList& operator=(const XmlComplexTypeList&) = default;
  ~XmlComplexTypeList() override = default;

  // Appends one T per item, in child order. Always true.
  bool Get(std::back_insert_iterator<std::vector<T>>& out) {
    for (const XmlNode& child : Node().ChildNodes()) {
      if (child.NodeName() == itemName_) *out++ = T(child);
    }
    return true;
  }

  // Appends a new item element (attaching the list when needed) and returns
  // the object made on it.
  T CreateItem() {
    XmlNode list = Node();
    XmlNode item = list.AppendChild(NewElement(GetDocument(), itemName_));
    if (HasParent() && !IsAttached()) AttachNodePath();
    return T(item);
  }

 private:
  std::string itemName_;
};
