#pragma once
// Stands in for the Resource Manager's view of one resource file (the
// resource fork of a file): the resources it holds, each named by a type (a
// four-character code) and an id, with an optional name and attributes.
//
// The bytes are the classic resource-file format, so a fork written here is
// what a Mac would read: a 16-byte header (offsets and lengths of the data
// and the map), 240 reserved bytes, the data (each resource's length and
// bytes) and the map (header copy, type list, reference lists, name list).
// The fork itself lives in an extended attribute (platform/FileMetadata.h);
// this class only reads and writes its bytes, in memory.
//
// Thread-safety: a value; one thread per object.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/MacErrors.h"

namespace platform {

// The Resource Manager's result for a fork whose map cannot be read.
inline constexpr OSStatus kResourceMapReadErr = -199;

struct Resource {
  uint32_t type = 0;
  int16_t id = 0;
  std::string name;  // up to 255 bytes; empty for none
  uint8_t attributes = 0;
  std::vector<uint8_t> data;
};

class ResourceFile {
 public:
  // An empty resource map, as a newly created resource file has.
  ResourceFile() = default;

  // kNoErr and the resources of `fork`; kEofErr for an empty fork (the file
  // has no resource map); kResourceMapReadErr for bytes that are not a
  // resource file. `out` is untouched on failure.
  static OSStatus Parse(const std::vector<uint8_t>& fork, ResourceFile& out);

  // The bytes of the resource file, types in the order they first appear.
  // Fails (false) only when the data or the names exceed the format's limits.
  bool Serialize(std::vector<uint8_t>& fork) const;

  // The resource of that type and id, or null (Get1Resource).
  const Resource* Find(uint32_t type, int16_t id) const;
  // Adds a resource; false when one of that type and id exists (AddResource).
  bool Add(Resource resource);
  // Removes it; false when there is none (RemoveResource).
  bool Remove(uint32_t type, int16_t id);

  const std::vector<Resource>& Resources() const { return resources_; }

 private:
  std::vector<Resource> resources_;
};

}  // namespace platform
