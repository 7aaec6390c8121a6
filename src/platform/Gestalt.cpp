/*
 * Answers the version selectors from the system root's SystemVersion.plist and the architecture
 * selector from uname. A version query runs from Gestalt through ReadVersion to ParseVersion, and
 * only the combined selector then packs the three numbers, using Coded for the major one. Nothing
 * is cached or shared between calls, and the response is written only once an answer is known.
 */
#include "platform/Gestalt.h"

#include <sys/utsname.h>

#include <algorithm>
#include <string>

#include "platform/PropertyList.h"
#include "platform/SystemRoot.h"

namespace platform {
namespace {

struct Version {
  int32_t major = 0, minor = 0, bugFix = 0;
};

// One to three decimal numbers joined by ".", as "ProductVersion" holds them.
bool ParseVersion(const std::string& text, Version& out) {
  // Numbers that the text leaves out stay 0, so "10.4" reads as 10, 4, 0.
  int32_t parts[3] = {0, 0, 0};
  size_t count = 0, at = 0;
  while (count < 3) {
    size_t digits = 0;
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at] - '0');
      // Tested after each digit, so the value cannot overflow however long the text is. It also
      // leaves at most five decimal digits, which Coded turns into 20 bits that still fit an
      // int32_t after Gestalt shifts them by 8.
      if (value > 0xFFFF) return false;
      ++at;
      ++digits;
    }
    if (digits == 0) return false;
    parts[count++] = int32_t(value);
    if (at == text.size()) break;
    if (text[at] != '.') return false;
    ++at;
  }
  if (at != text.size()) return false;
  out = {parts[0], parts[1], parts[2]};
  return true;
}

bool ReadVersion(Version& out) {
  PlistValue root;
  std::string error;
  if (!PropertyList::ReadFile(
          SystemRoot::Resolve("/System/Library/CoreServices/SystemVersion.plist"), root, error))
    return false;
  const PlistValue* version = root.Find("ProductVersion");
  const std::string* text = version ? version->Get<std::string>() : nullptr;
  return text && ParseVersion(*text, out);
}

// The Mac's binary-coded form of one number: its decimal digits as hex digits.
int32_t Coded(int32_t value) {
  int32_t coded = 0, shift = 0;
  do {
    // The lowest decimal digit fills the lowest four bits: 10 gives 0, then 1 << 4, so 0x10.
    coded |= (value % 10) << shift;
    value /= 10;
    shift += 4;
  } while (value > 0);
  return coded;
}

}  // namespace

OSStatus Gestalt(uint32_t selector, int32_t* response) {
  if (!response) return kParamErr;
  if (selector == kGestaltSystemVersion || selector == kGestaltSystemVersionMajor ||
      selector == kGestaltSystemVersionMinor || selector == kGestaltSystemVersionBugFix) {
    Version version;
    if (!ReadVersion(version)) return kGestaltUnknownErr;
    if (selector == kGestaltSystemVersionMajor)
      *response = version.major;
    else if (selector == kGestaltSystemVersionMinor)
      *response = version.minor;
    else if (selector == kGestaltSystemVersionBugFix)
      *response = version.bugFix;
    else
      *response = (Coded(version.major) << 8) | (std::min(version.minor, 9) << 4) |
                  std::min(version.bugFix, 9);
    return kNoErr;
  }
  if (selector == kGestaltSysArchitecture) {
    utsname name;
    if (::uname(&name) != 0) return kGestaltUnknownErr;
    std::string machine = name.machine;
    // The second test takes i386 to i686 by shape: four characters, 'i' first and "86" last.
    if (machine == "x86_64" ||
        (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")) {
      *response = kGestaltIntel;
      return kNoErr;
    }
    if (machine.rfind("ppc", 0) == 0) {
      *response = kGestaltPowerPC;
      return kNoErr;
    }
    return kGestaltUnknownErr;
  }
  return kGestaltUndefSelectorErr;
}

}  // namespace platform
