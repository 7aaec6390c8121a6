// The XML model: any file loads or is refused with a reason; a document that
// loads and saves loads back the same.
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

namespace {

bool Same(const XmlNode& a, const XmlNode& b) {
  if (a.NodeName() != b.NodeName() || a.GetNodeValue() != b.GetNodeValue()) return false;
  std::map<std::string, std::string> attributesA, attributesB;
  a.GetAllAttributes(attributesA);
  b.GetAllAttributes(attributesB);
  if (attributesA != attributesB) return false;
  std::vector<XmlNode> childrenA = a.ChildNodes(), childrenB = b.ChildNodes();
  if (childrenA.size() != childrenB.size()) return false;
  for (size_t i = 0; i < childrenA.size(); ++i)
    if (!Same(childrenA[i], childrenB[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzzsupport::WriteScratchFile("in.xml", data, size);
  std::shared_ptr<XmlDocument> document;
  std::string error;
  if (!XmlDocument::Load(path, document, error)) {
    fuzzsupport::Require(!error.empty(), "a refused file has a reason");
    return 0;
  }
  std::string out = fuzzsupport::ScratchFolder() + "/out.xml";
  try {
    if (!document->Save(out, true)) return 0;  // text XML cannot carry
  } catch (const std::exception&) {
    return 0;  // text that is not UTF-8 raises the conversion's error
  }
  std::shared_ptr<XmlDocument> reloaded;
  fuzzsupport::Require(XmlDocument::Load(out, reloaded, error), "a saved file loads");
  fuzzsupport::Require(Same(document->DocumentElement(), reloaded->DocumentElement()),
                       "a saved file loads back the same");
  return 0;
}
