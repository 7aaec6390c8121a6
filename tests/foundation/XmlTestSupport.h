#pragma once
// Helpers shared by the XML model tests: whole-tree comparison and fixture paths.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/XmlNode.h"

namespace xmltest {

inline std::string Fixture(const std::string& name) {
  return std::string(VELTO_FIXTURES_DIR) + "/foundation/xml/" + name;
}

// Names, values, attributes and children, recursively; empty when equal, else
// where the trees first differ.
inline std::string Difference(const XmlNode& a, const XmlNode& b, const std::string& at = "") {
  std::string here = at + "/" + a.NodeName();
  if (a.NodeName() != b.NodeName()) return here + ": name " + b.NodeName();
  if (a.GetNodeValue() != b.GetNodeValue()) {
    return here + ": value '" + a.GetNodeValue() + "' vs '" + b.GetNodeValue() + "'";
  }
  std::map<std::string, std::string> attributesA, attributesB;
  a.GetAllAttributes(attributesA);
  b.GetAllAttributes(attributesB);
  if (attributesA != attributesB) return here + ": attributes differ";
  std::vector<XmlNode> childrenA = a.ChildNodes(), childrenB = b.ChildNodes();
  if (childrenA.size() != childrenB.size()) return here + ": child count differs";
  for (size_t i = 0; i < childrenA.size(); ++i) {
    std::string difference = Difference(childrenA[i], childrenB[i], here);
    if (!difference.empty()) return difference;
  }
  return "";
}

}  // namespace xmltest
