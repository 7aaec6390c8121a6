#include "foundation/Versioners.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The number text of one match group the way the C library's atoi reads it,
// so an empty group gives 0.
uint32_t NumberOf(const boost::csub_match& group) {
  const std::string text = group.str();
  return static_cast<uint32_t>(static_cast<int>(std::strtol(text.c_str(), nullptr, 10)));
}

bool ReadStart(const std::string& path, size_t count, std::vector<char>& bytes) {
  return ReadFileBytes(path, count, bytes) && !bytes.empty();
}

bool Contains(const std::vector<char>& bytes, const char* text) {
  const char* end = text + std::strlen(text);
  return std::search(bytes.begin(), bytes.end(), text, end) != bytes.end();
}

// The version patterns take every run of digits whole (possessive repeats,
// and the font pattern starts only at the first digit of a run): with
// backtracking, a long run of digits split between the optional groups in
// every way grows past the matcher's limit and the file reads as unversioned.
bool Search(const std::vector<char>& bytes, const boost::regex& pattern, boost::cmatch& match) {
  const char* first = bytes.data();
  return boost::regex_search(first, first + bytes.size(), match, pattern);
}

// Whether `words` occur in this order, each starting at least one byte after
// the end of the one before. The earliest place of each word is always the
// best, so one pass finds them: a backtracking pattern over the same gaps
// grows with the cube of the text and gives up on a few kilobytes.
bool ContainsInOrderWithGaps(const std::vector<char>& bytes,
                             std::initializer_list<const char*> words) {
  auto from = bytes.begin();
  bool first = true;
  for (const char* word : words) {
    if (!first) {
      if (from == bytes.end()) return false;
      ++from;
    }
    first = false;
    const char* end = word + std::strlen(word);
    from = std::search(from, bytes.end(), word, end);
    if (from == bytes.end()) return false;
    from += end - word;
  }
  return true;
}

bool NameMatches(const std::string& path, const boost::regex& pattern) {
  return boost::regex_search(path, pattern);
}

// Sets the version from the four groups of `pattern` found in `bytes`.
bool VersionFromMatch(const std::vector<char>& bytes, const boost::regex& pattern,
                      VFV_FileVersion& version) {
  boost::cmatch match;
  if (!Search(bytes, pattern, match)) return false;
  VFV_FileVersion found = {
      {kVFVNoVersionPart, kVFVNoVersionPart, kVFVNoVersionPart, kVFVNoVersionPart}};
  for (int i = 0; i < 4; ++i) found.parts[i] = NumberOf(match[i + 1]);
  version = found;
  return true;
}

// Four bytes read as decimal digits: b0 b1 b2 b3 gives b0*1000 + b1*100 + b2*10 + b3.
uint32_t DecimalOfFourBytes(const std::vector<char>& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value * 10 + static_cast<unsigned char>(bytes[at + i]);
  return value;
}

uint32_t BigEndian16(const std::vector<char>& bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 8) |
         static_cast<unsigned char>(bytes[at + 1]);
}

}  // namespace

bool CMapVersioner::VersionFile(const std::string& path, VFV_FileVersion& version,
                                VFV_FileType& type) {
  static const boost::regex kPattern(
      R"(/CMapVersion[\s\t]+(\d++)\.(\d++)\.?+(\d*+)\.?+(\d*+)[\s\t]+def)");
  std::vector<char> bytes;
  if (!ReadStart(path, 8192, bytes) || !Contains(bytes, "begincmap")) return false;
  if (!VersionFromMatch(bytes, kPattern, version)) return false;
  type = VFV_FileTypeCMap;
  return true;
}

bool ColorProfileVersioner::VersionFile(const std::string& path, VFV_FileVersion& version,
                                        VFV_FileType& type) {
  static const boost::regex kName(
      R"(\.(([iI]{1}[cC]{1}[mM]{1})|([cC]{1}[sS]{1}[fF]{1})|([iI]{1}[cC]{2})|([pP]{1}[fF]{1}))\z)");
  if (!NameMatches(path, kName)) return false;
  std::vector<char> bytes;
  if (!ReadStart(path, 1024, bytes) || bytes.size() < 36) return false;
  // The profile header's creation date and time: year, month, day, hours,
  // minutes, seconds. Only 59 seconds add a minute.
  const uint32_t year = BigEndian16(bytes, 24), month = BigEndian16(bytes, 26),
                 day = BigEndian16(bytes, 28), hours = BigEndian16(bytes, 30),
                 minutes = BigEndian16(bytes, 32), seconds = BigEndian16(bytes, 34);
  version = {{year, month, day, hours * 60 + minutes + (seconds + 1) / 60}};
  type = VFV_FileTypeColorProfile;
  return true;
}

bool OTFFontVersioner::VersionFile(const std::string& path, VFV_FileVersion& version,
                                   VFV_FileType& type) {
  static const boost::regex kName(R"(\.[oO]{1}[tT]{1}[fF]{1}\z)");
  static const boost::regex kPattern(R"((?<!\d)(\d++)\.(\d++)\.?+(\d*+)\.?+(\d*+);VLTO;)");
  std::vector<char> bytes;
  if (!ReadStart(path, 8192, bytes) || !NameMatches(path, kName)) return false;
  if (!VersionFromMatch(bytes, kPattern, version)) return false;
  type = VFV_FileTypeOpenTypeFont;
  return true;
}

bool PFBFontVersioner::VersionFile(const std::string& path, VFV_FileVersion& version,
                                   VFV_FileType& type) {
  static const boost::regex kName(R"(\.[pP]{1}[fF]{1}[bB]{1}\z)");
  static const boost::regex kPattern(
      R"(/version[\s\t]+\((\d++)\.(\d++)\.?+(\d*+)\.?+(\d*+)\)[\s\t]+readonly[\s\t]+def)");
  std::vector<char> bytes;
  if (!ReadStart(path, 4096, bytes) || !NameMatches(path, kName)) return false;
  if (!VersionFromMatch(bytes, kPattern, version)) return false;
  type = VFV_FileTypePFBFont;
  return true;
}

bool UnicodeMapVersioner::VersionFile(const std::string& path, VFV_FileVersion& version,
                                      VFV_FileType& type) {
  static const boost::regex kPattern(R"(##Velto File Version: (\d++)\.(\d++)\.?+(\d*+)\.?+(\d*+))");
  std::vector<char> bytes;
  if (!ReadStart(path, 4096, bytes)) return false;
  if (!VersionFromMatch(bytes, kPattern, version)) return false;
  type = VFV_FileTypeUnicodeMap;
  return true;
}

bool ICUVersioner::VersionFile(const std::string& path, VFV_FileVersion& version,
                               VFV_FileType& type) {
  std::vector<char> bytes;
  if (!ReadStart(path, 1024, bytes) || bytes.size() <= 24) return false;
  // Bytes 12 to 15 name the data format, 16 to 19 hold the format version and
  // 20 to 23 the data version.
  const std::string format(bytes.begin() + 12, bytes.begin() + 16);
  if (format != "cnvt" && format != "CmnD") return false;
  version = {{DecimalOfFourBytes(bytes, 16), DecimalOfFourBytes(bytes, 20), 0, 0}};
  type = VFV_FileTypeICUData;
  return true;
}

bool FontDatabaseVersioner::VersionFile(const std::string& path, VFV_FileVersion& version,
                                        VFV_FileType& type) {
  static const boost::regex kPattern(R"(version=(\d++)\.(\d++)\.?+(\d*+)\.?+(\d*+))");
  std::vector<char> bytes;
  if (!ReadStart(path, 2048, bytes) ||
      !ContainsInOrderWithGaps(bytes, {"Velto", "Font", "Database"}))
    return false;
  if (!VersionFromMatch(bytes, kPattern, version)) return false;
  type = VFV_FileTypeFontDatabase;
  return true;
}

bool ZSXVersioner::VersionFile(const std::string& path, VFV_FileVersion& version,
                               VFV_FileType& type) {
  // The number is taken whole: a greedy gap before it would leave the
  // version's leading digits in the gap ("12.3.4.5" read as "2.3.4.5").
  static const boost::regex kPattern(R"(@@@BUILDINFO@@@.*?(?<!\d)(\d++)\.(\d++)\.(\d++)\.(\d++))");
  std::vector<char> bytes;
  if (!ReadStart(path, 1024, bytes)) return false;
  if (!VersionFromMatch(bytes, kPattern, version)) return false;
  type = VFV_FileTypeZSX;
  return true;
}
