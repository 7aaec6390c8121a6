// Alias records come from files' resource forks, which anyone can write: any
// bytes are read or refused, and a record that reads writes back the same bytes.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "platform/AliasRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  platform::AliasRecord record;
  if (!platform::AliasRecord::Parse(bytes, record)) return 0;
  fuzzsupport::Require(record.Serialize() == bytes, "a record writes back as read");
  return 0;
}
