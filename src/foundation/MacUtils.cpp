/*
 * Converts text between UTF-8 and UTF-16 through the platform converters, turning their empty
 * results into exceptions, and wraps the folder lookup so that its error code becomes a bool.
 */
#include "foundation/MacUtils.h"

#include <stdexcept>

#include "platform/FolderLookup.h"
#include "platform/TextConversion.h"

namespace {

// The view points into the argument's own storage, so it must not outlive that string.
std::string_view UpToZeroByte(std::string const& text) { return std::string_view(text.c_str()); }

}  // namespace

std::u16string MacUtils::UTF8StdStringCreateCFStringRef(std::string const& text) {
  auto converted = platform::Utf8ToUtf16(UpToZeroByte(text));
  if (!converted) throw std::runtime_error("Unable to convert std::string to CFString.");
  return std::move(*converted);
}

std::string MacUtils::CFStringRefToUTF8StdString(std::u16string const& text) {
  // Empty text has to leave here, because a length of 0 counts as a failure below.
  if (text.empty()) return std::string();
  auto length = platform::Utf8LengthOfUtf16(text);
  if (!length || *length == 0)
    throw std::runtime_error("Unable to get length of CFStringRef in conversion to std::string");
  auto converted = platform::Utf16ToUtf8(text);
  if (!converted || converted->empty())
    throw std::runtime_error(
        "Unable to extract UTF8 from CFStringRef in conversion to std::string");
  if (converted->size() != *length)
    throw std::runtime_error(
        "Extracted UTF8 length mismatch converting from CFStringRef to std::string");
  return std::move(*converted);
}

std::vector<uint16_t> MacUtils::UTF8StringToVectorUniChar(std::string const& text) {
  std::u16string converted = UTF8StdStringCreateCFStringRef(text);
  return std::vector<uint16_t>(converted.begin(), converted.end());
}

bool MacUtils::ConvertPOSIXNameToHFSName(std::string const& posixName, std::string& hfsName) {
  // The output is overwritten first and then edited in place, so "a:b" becomes "a/b".
  hfsName = posixName;
  for (char& c : hfsName)
    if (c == ':') c = '/';
  return true;
}

bool MacUtils::StdStringFindFolder(short domain, uint32_t folderType, unsigned char create,
                                   std::string& path) {
  // The lookup fills a local string, which keeps the caller's path untouched on failure.
  std::string found;
  if (platform::FindFolder(domain, folderType, create != 0, found) != platform::kNoErr)
    return false;
  // Going through c_str() drops anything from the first zero byte on.
  path = std::string(found.c_str());
  return true;
}
