// Property lists (Info.plist, version.plist, tool output): any bytes parse or
// are refused, never end the process; what parses writes as XML that parses.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::PlistValue value;
  std::string error;
  if (!platform::PropertyList::Parse(
          std::string_view(reinterpret_cast<const char*>(data), size), value, error)) {
    fuzzsupport::Require(!error.empty(), "a refused list has a reason");
    return 0;
  }
  std::string xml;
  if (!platform::PropertyList::ToXml(value, xml, error)) return 0;
  platform::PlistValue again;
  fuzzsupport::Require(platform::PropertyList::Parse(xml, again, error), "written XML parses");
  return 0;
}
