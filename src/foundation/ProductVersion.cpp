/*
 * Turns version text into four integers and orders two versions by them as numbers, so "9.10"
 * ranks above "9.9".
 */
#include "foundation/ProductVersion.h"

#include <cstdlib>

bool ProductVersion::InitializeFromVersionString(const std::string& text, ProductVersion& version) {
  for (int& field : version.fields) field = 0;
  if (text.empty()) return false;
  size_t start = 0;
  for (int i = 0; i < 4 && start <= text.size(); ++i) {
    size_t end = text.find_first_of(".,", start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    // atoi's reading, without its undefined behaviour on overflow.
    version.fields[i] = static_cast<int>(std::strtol(piece.c_str(), nullptr, 10));
    // After the last piece this is size + 1, which ends the loop; a trailing delimiter gives one
    // more, empty piece.
    start = end + 1;
  }
  return true;
}

int ProductVersion::compare(const ProductVersion& other) const {
  for (int i = 0; i < 4; ++i) {
    if (fields[i] < other.fields[i]) return -1;
    if (fields[i] > other.fields[i]) return 1;
  }
  return 0;
}
