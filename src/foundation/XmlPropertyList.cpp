/*
 * Both Get forms share one template that filters the children by name and writes through the given
 * iterator.
 */
#include "foundation/XmlPropertyList.h"

XmlPropertyList::XmlPropertyList(const std::string& name, const std::string& itemName,
                                 XmlBackedObject* parent, XmlDocument* document)
    : XmlBackedObject(name, parent, document), itemName_(itemName) {}

XmlPropertyList::~XmlPropertyList() = default;

// The iterator is taken by reference, so the caller's own copy advances and a later call continues
// after it.
template <typename Out>
bool XmlPropertyList::Collect(Out& out) {
  for (const XmlNode& child : Node().ChildNodes()) {
    if (child.NodeName() == itemName_) *out++ = child.GetNodeValue();
  }
  return true;
}

bool XmlPropertyList::Get(std::back_insert_iterator<std::vector<std::string>>& out) {
  return Collect(out);
}

bool XmlPropertyList::Get(std::insert_iterator<std::set<std::string>>& out) { return Collect(out); }
