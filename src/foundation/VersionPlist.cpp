/*
 * Loads a whole property-list file into memory, parses it and reduces three of its entries to five
 * integers. Text goes through LeadingInteger, while IntegerValue also accepts integer and real
 * entries. The numbers are gathered in a local vector that starts as zeros, so absent entries need
 * no handling and the caller's vector is replaced only at the end.
 */
#include "foundation/VersionPlist.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/PropertyList.h"
#include "platform/SystemLog.h"

namespace {

// The leading integer of a text, as the Mac reads a string's integer value:
// blanks before it are skipped, a sign is allowed, 0 when there is none, and
// values beyond the int range are held at its ends.
int LeadingInteger(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = value * 10 + (text[at] - '0');
    // Holding the value at 2147483648 on each step keeps a long run of digits from overflowing
    // int64_t. That is one above INT_MAX so that "-2147483648" still comes out exactly; without a
    // minus sign it is lowered to INT_MAX below.
    if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

int IntegerValue(const platform::PlistValue* value) {
  if (value == nullptr) return 0;
  if (const auto* text = value->Get<std::string>()) return LeadingInteger(*text);
  if (const auto* number = value->Get<int64_t>()) {
    if (*number > INT_MAX) return INT_MAX;
    if (*number < INT_MIN) return INT_MIN;
    return static_cast<int>(*number);
  }
  if (const auto* real = value->Get<double>()) {
    // Written as a negation so that NaN, which fails both comparisons, also gives 0 and never
    // reaches the cast.
    if (!(*real > INT_MIN && *real < INT_MAX)) return 0;
    return static_cast<int>(*real);
  }
  return 0;
}

}  // namespace

bool VersionPlist::GetVersion(const std::string& path, std::vector<int>& version) {
  try {
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) return false;
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return false;

    platform::PlistValue root;
    std::string error;
    if (!platform::PropertyList::Parse(bytes, root, error)) {
      platform::SystemLog::Write(platform::SystemLog::Priority::kError,
                                 "Unable to read the property list \"" + path + "\": " + error);
      return false;
    }
    if (!root.Is<platform::PlistDict>()) return false;

    std::vector<int> numbers(5, 0);
    if (const auto* shortVersion = root.Find("CFBundleShortVersionString")) {
      if (const auto* text = shortVersion->Get<std::string>()) {
        size_t start = 0;
        // For "1.2", start goes 0, 2, 4 and the loop ends past the size of 3, leaving the third
        // number 0. The bound on start also keeps substr from throwing.
        for (int i = 0; i < 3 && start <= text->size(); ++i) {
          size_t dot = text->find('.', start);
          if (dot == std::string::npos) dot = text->size();
          numbers[i] = LeadingInteger(std::string_view(*text).substr(start, dot - start));
          start = dot + 1;
        }
      }
    }
    numbers[3] = IntegerValue(root.Find("SourceVersion"));
    numbers[4] = IntegerValue(root.Find("BuildVersion"));
    version = numbers;
    return true;
  } catch (...) {
    // Memory running out.
    return false;
  }
}
