#pragma once
// The texts of the children named `itemName` of the child element `name` of a
// parent object, in child order. A missing element reads as an empty list.
// Thread-safety and ownership as for XmlBackedObject.

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "foundation/XmlBackedObject.h"

class XmlPropertyList : private XmlBackedObject {
 public:
  XmlPropertyList(const std::string& name, const std::string& itemName, XmlBackedObject* parent,
                  XmlDocument* document);
  XmlPropertyList(const XmlPropertyList&) = default;
  XmlPropertyList& operator=(const XmlPropertyList&) = default;
  ~XmlPropertyList() override;

  // Appends the texts to what `out` already holds (into a set, equal texts
  // collapse). Always true.
  bool Get(std::back_insert_iterator<std::vector<std::string>>& out);
  bool Get(std::insert_iterator<std::set<std::string>>& out);

 private:
  template <typename Out>
  bool Collect(Out& out);

  std::string itemName_;
};
