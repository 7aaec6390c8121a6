/*
 * Reads a classic Mac resource fork into a flat list of resources and writes such a list back as a
 * fork. A fork is a header, a data area and a map; the map leads from types to references, and
 * from those to names and data. Parse follows these offsets, checking each against its area, and
 * stores the results through Add, which keeps type and id pairs unique. Serialize builds the areas
 * separately and joins them once their sizes, and so their offsets, are known.
 */
#include "platform/ResourceFile.h"

#include <algorithm>

namespace platform {
namespace {

constexpr uint32_t kDataStart = 256;  // header and the reserved bytes before the data
constexpr uint32_t kTypeListOffset = 28;

// Big-endian: the bytes 0x01 0x02 give 258. There is no bounds check, so callers test the range
// first, and `width` may be at most 4.
uint32_t Read(const std::vector<uint8_t>& b, size_t at, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | b[at + i];
  return value;
}

// Fills from the last byte backwards; bits of `value` that do not fit into `width` bytes are
// dropped, so callers check ranges beforehand.
void Put(std::vector<uint8_t>& b, size_t at, uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    b[at + i] = uint8_t(value);
    value >>= 8;
  }
}

void Append(std::vector<uint8_t>& b, uint32_t value, int width) {
  b.resize(b.size() + width);
  Put(b, b.size() - width, value, width);
}

}  // namespace

OSStatus ResourceFile::Parse(const std::vector<uint8_t>& fork, ResourceFile& out) {
  if (fork.empty()) return kEofErr;
  if (fork.size() < 16) return kResourceMapReadErr;
  // Held in 64 bits so that the sums of two 32-bit fields below cannot wrap and slip past the size
  // checks.
  const uint64_t dataOffset = Read(fork, 0, 4), mapOffset = Read(fork, 4, 4);
  const uint64_t dataLength = Read(fork, 8, 4), mapLength = Read(fork, 12, 4);
  if (dataOffset + dataLength > fork.size() || mapOffset + mapLength > fork.size() ||
      mapLength < kTypeListOffset)
    return kResourceMapReadErr;
  // Every read below stays inside the map or the data.
  auto inMap = [&](uint64_t at, uint64_t width) { return at + width <= mapLength; };
  const uint64_t typeList = Read(fork, mapOffset + 24, 2);
  const uint64_t nameList = Read(fork, mapOffset + 26, 2);
  if (!inMap(typeList, 2)) return kResourceMapReadErr;
  // The count is stored less one, so 0xFFFF stands for no types: adding one and masking gives 0.
  const uint32_t typeCount = (Read(fork, mapOffset + typeList, 2) + 1) & 0xFFFF;

  ResourceFile parsed;
  for (uint32_t t = 0; t < typeCount; ++t) {
    const uint64_t entry = typeList + 2 + 8 * uint64_t(t);
    if (!inMap(entry, 8)) return kResourceMapReadErr;
    const uint32_t type = Read(fork, mapOffset + entry, 4);
    // Also stored less one, but not masked: a listed type has at least one resource, and 0xFFFF
    // means 65536.
    const uint32_t count = Read(fork, mapOffset + entry + 4, 2) + 1;
    // Reference lists are placed relative to the start of the type list, not of the map.
    const uint64_t refs = typeList + Read(fork, mapOffset + entry + 6, 2);
    for (uint32_t r = 0; r < count; ++r) {
      const uint64_t ref = refs + 12 * uint64_t(r);
      if (!inMap(ref, 12)) return kResourceMapReadErr;
      Resource resource;
      resource.type = type;
      resource.id = int16_t(Read(fork, mapOffset + ref, 2));
      const uint32_t nameOffset = Read(fork, mapOffset + ref + 2, 2);
      resource.attributes = uint8_t(Read(fork, mapOffset + ref + 4, 1));
      const uint64_t data = Read(fork, mapOffset + ref + 5, 3);
      // 0xFFFF marks a resource without a name; otherwise the offset leads to a length byte
      // followed by the characters.
      if (nameOffset != 0xFFFF) {
        const uint64_t name = nameList + nameOffset;
        if (!inMap(name, 1)) return kResourceMapReadErr;
        const uint32_t length = fork[mapOffset + name];
        if (!inMap(name + 1, length)) return kResourceMapReadErr;
        resource.name.assign(fork.begin() + mapOffset + name + 1,
                             fork.begin() + mapOffset + name + 1 + length);
      }
      // The 4-byte length must itself lie inside the data before it is read; only then can the end
      // of the contents be checked.
      if (data + 4 > dataLength) return kResourceMapReadErr;
      const uint64_t length = Read(fork, dataOffset + data, 4);
      if (data + 4 + length > dataLength) return kResourceMapReadErr;
      resource.data.assign(fork.begin() + dataOffset + data + 4,
                           fork.begin() + dataOffset + data + 4 + length);
      // A second resource with the same type and id makes the whole fork unreadable, and `out`
      // stays as it was.
      if (!parsed.Add(std::move(resource))) return kResourceMapReadErr;
    }
  }
  out = std::move(parsed);
  return kNoErr;
}

bool ResourceFile::Serialize(std::vector<uint8_t>& fork) const {
  // Types in the order they first appear, each with its resources in order.
  std::vector<uint32_t> types;
  for (const auto& r : resources_)
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);

  std::vector<uint8_t> data, names;
  std::vector<uint8_t> references;
  std::vector<uint8_t> typeList;
  Append(typeList, uint32_t(types.size()) - 1, 2);  // 0xFFFF for no types
  const size_t typeListSize = 2 + 8 * types.size();
  for (uint32_t type : types) {
    uint32_t count = 0;
    // With two types the type list takes 18 bytes; if the first type has 3 references of 12 bytes,
    // the lists start at 18 and 54.
    const size_t refsAt = typeListSize + references.size();
    for (const auto& r : resources_) {
      if (r.type != type) continue;
      ++count;
      // A reference has only 3 bytes for where its data starts, and the data area's total length
      // must fit 4.
      if (data.size() > 0xFFFFFF || r.data.size() > 0xFFFFFFFFu - data.size() - 4) return false;
      Append(references, uint16_t(r.id), 2);
      if (r.name.empty()) {
        Append(references, 0xFFFF, 2);
      } else {
        if (r.name.size() > 255 || names.size() > 0xFFFF) return false;
        Append(references, uint32_t(names.size()), 2);
        names.push_back(uint8_t(r.name.size()));
        names.insert(names.end(), r.name.begin(), r.name.end());
      }
      Append(references, r.attributes, 1);
      Append(references, uint32_t(data.size()), 3);
      Append(references, 0, 4);  // handle, used only in memory
      Append(data, uint32_t(r.data.size()), 4);
      data.insert(data.end(), r.data.begin(), r.data.end());
    }
    if (refsAt > 0xFFFF) return false;
    Append(typeList, type, 4);
    Append(typeList, count - 1, 2);
    Append(typeList, uint32_t(refsAt), 2);
  }

  const size_t nameListOffset = kTypeListOffset + typeList.size() + references.size();
  // This limit also bounds the counts written above: with one type, 28 + 10 + 12 * 5458 = 65534
  // still fits, one more resource does not.
  if (nameListOffset > 0xFFFF) return false;
  std::vector<uint8_t> map(kTypeListOffset, 0);
  Put(map, 24, kTypeListOffset, 2);
  Put(map, 26, uint32_t(nameListOffset), 2);
  map.insert(map.end(), typeList.begin(), typeList.end());
  map.insert(map.end(), references.begin(), references.end());
  map.insert(map.end(), names.begin(), names.end());

  // Without resources the map follows at 256 and is 30 bytes long, so the fork has 286 bytes.
  const uint64_t mapOffset = uint64_t(kDataStart) + data.size();
  if (mapOffset + map.size() > 0xFFFFFFFFu) return false;
  std::vector<uint8_t> header(16);
  Put(header, 0, kDataStart, 4);
  Put(header, 4, uint32_t(mapOffset), 4);
  Put(header, 8, uint32_t(data.size()), 4);
  Put(header, 12, uint32_t(map.size()), 4);
  std::copy(header.begin(), header.end(), map.begin());  // the map begins with a copy

  fork.assign(kDataStart, 0);
  std::copy(header.begin(), header.end(), fork.begin());
  fork.insert(fork.end(), data.begin(), data.end());
  fork.insert(fork.end(), map.begin(), map.end());
  return true;
}

// The pointer leads into the stored list; do not keep it across Add or Remove.
const Resource* ResourceFile::Find(uint32_t type, int16_t id) const {
  for (const auto& r : resources_)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

bool ResourceFile::Add(Resource resource) {
  if (Find(resource.type, resource.id)) return false;
  resources_.push_back(std::move(resource));
  return true;
}

bool ResourceFile::Remove(uint32_t type, int16_t id) {
  auto it = std::find_if(resources_.begin(), resources_.end(),
                         [&](const Resource& r) { return r.type == type && r.id == id; });
  if (it == resources_.end()) return false;
  // Erasing keeps the order of the rest, which Serialize follows.
  resources_.erase(it);
  return true;
}

}  // namespace platform
