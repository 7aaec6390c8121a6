// Property lists (Info.plist, version.plist, tool output): any bytes parse or
// are refused with a reason, never end the process; what parses and writes as
// XML reads back as the same value. The XML form keeps dates to the second
// (the second that holds the moment), so a date reads back floored.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/PropertyList.h"

namespace {

using namespace platform;

bool SameReal(double written, double read) {
  if (std::isnan(written)) return std::isnan(read);
  return std::memcmp(&written, &read, sizeof written) == 0 || (written == 0 && read == 0);
}

// Whether `read` is what the XML form of `written` should read back as.
bool ReadsBackAs(const PlistValue& written, const PlistValue& read) {
  if (const auto* date = written.Get<PlistDate>()) {
    const auto* other = read.Get<PlistDate>();
    return other && other->secondsSinceReference == std::floor(date->secondsSinceReference);
  }
  if (const auto* real = written.Get<double>()) {
    const auto* other = read.Get<double>();
    return other && SameReal(*real, *other);
  }
  if (const auto* array = written.Get<PlistArray>()) {
    const auto* other = read.Get<PlistArray>();
    if (!other || other->size() != array->size()) return false;
    for (size_t i = 0; i < array->size(); ++i)
      if (!ReadsBackAs((*array)[i], (*other)[i])) return false;
    return true;
  }
  if (const auto* dict = written.Get<PlistDict>()) {
    const auto* other = read.Get<PlistDict>();
    if (!other || other->size() != dict->size()) return false;
    for (const auto& [key, item] : *dict) {
      const PlistValue* found = read.Find(key);
      if (!found || !ReadsBackAs(item, *found)) return false;
    }
    return true;
  }
  return written == read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PlistValue value;
  std::string error;
  if (!PropertyList::Parse(std::string_view(reinterpret_cast<const char*>(data), size), value,
                           error)) {
    fuzzsupport::Require(!error.empty(), "a refused list has a reason");
    return 0;
  }
  std::string xml;
  if (!PropertyList::ToXml(value, xml, error)) {
    fuzzsupport::Require(!error.empty(), "a refused write has a reason");
    return 0;
  }
  PlistValue again;
  fuzzsupport::Require(PropertyList::Parse(xml, again, error), "written XML parses");
  fuzzsupport::Require(ReadsBackAs(value, again), "written XML reads back as the same value");
  return 0;
}
