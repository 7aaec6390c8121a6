#include "foundation/CollectionUtils.h"

namespace {

// Reads "<digits>:<bytes>" at `pos`, all before `end`; an empty digit run is
// length 0 and leading zeros are allowed. On success `pos` is past the bytes.
bool ReadString(const std::string& text, size_t end, size_t& pos, std::string& out) {
  size_t length = 0;
  while (pos < end && text[pos] >= '0' && text[pos] <= '9') {
    length = length * 10 + static_cast<size_t>(text[pos] - '0');
    // Longer than the whole text cannot fit; stopping here also keeps the
    // number from overflowing.
    if (length > end) return false;
    ++pos;
  }
  if (pos >= end || text[pos] != ':') return false;
  ++pos;
  if (length > end - pos) return false;
  out.assign(text, pos, length);
  pos += length;
  return true;
}

}  // namespace

bool CollectionUtils::MapToBencodedDictionary(const std::map<std::string, std::string>& map,
                                              std::string& text) {
  text.clear();
  text += 'd';
  for (const auto& [key, value] : map) {
    text += std::to_string(key.size());
    text += ':';
    text += key;
    text += std::to_string(value.size());
    text += ':';
    text += value;
  }
  text += 'e';
  return true;
}

bool CollectionUtils::BencodedDictionaryToMap(const std::string& text,
                                              std::map<std::string, std::string>& map) {
  map.clear();
  if (text.empty() || text.front() != 'd' || text.back() != 'e') return false;
  const size_t end = text.size() - 1;  // the final "e"
  size_t pos = 1;
  std::string key;
  std::string value;
  while (pos < end) {
    if (!ReadString(text, end, pos, key) || !ReadString(text, end, pos, value)) return false;
    map.emplace(key, value);
  }
  return pos == end;
}
