// Bencoded dictionaries from pages and scripts: any text either reads or is
// refused, and what reads writes back to a text that reads the same.
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "foundation/CollectionUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> map;
  if (!CollectionUtils::BencodedDictionaryToMap(text, map)) return 0;
  std::string written;
  fuzzsupport::Require(CollectionUtils::MapToBencodedDictionary(map, written), "write");
  std::map<std::string, std::string> again;
  fuzzsupport::Require(CollectionUtils::BencodedDictionaryToMap(written, again), "reread");
  fuzzsupport::Require(again == map, "round trip");
  return 0;
}
