// The XML model: any file loads or is refused with a reason; a document that
// loads also saves (a save may be refused only for text that XML 1.0 cannot
// carry, which the reader should never have let in) and loads back the same.
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The Char production of XML 1.0 over strict UTF-8, written apart from the
// writer's own check.
bool Carriable(const std::string& text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = at + text.size();
  while (at < end) {
    unsigned lead = *at;
    int length = lead < 0x80                    ? 1
                 : lead >= 0xC2 && lead <= 0xDF ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
    if (length == 0 || end - at < length) return false;
    char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
      if ((at[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (at[i] & 0x3F);
    }
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF) return false;
    const bool isChar = code == 0x9 || code == 0xA || code == 0xD ||
                        (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                        code >= 0x10000;
    if (!isChar) return false;
    at += length;
  }
  return true;
}

bool AllCarriable(const XmlNode& node) {
  if (!Carriable(node.NodeName()) || !Carriable(node.GetNodeValue())) return false;
  std::map<std::string, std::string> attributes;
  node.GetAllAttributes(attributes);
  for (const auto& [name, value] : attributes)
    if (!Carriable(name) || !Carriable(value)) return false;
  for (const XmlNode& child : node.ChildNodes())
    if (!AllCarriable(child)) return false;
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
  bool saved = false;
  try {
    saved = document->Save(out, true);
  } catch (const std::exception&) {
    saved = false;  // text that is not UTF-8 raises the conversion's error
  }
  if (!saved) {
    fuzzsupport::Require(!AllCarriable(document->DocumentElement()),
                         "a save is refused only for text XML cannot carry");
    return 0;
  }
  std::shared_ptr<XmlDocument> reloaded;
  fuzzsupport::Require(XmlDocument::Load(out, reloaded, error), "a saved file loads");
  fuzzsupport::Require(Same(document->DocumentElement(), reloaded->DocumentElement()),
                       "a saved file loads back the same");
  return 0;
}
