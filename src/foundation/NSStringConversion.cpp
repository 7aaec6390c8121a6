/*
 * Converts optional UTF-16 text to UTF-8 and back, cutting at the first zero.
 */
#include "foundation/NSStringConversion.h"

#include "platform/TextConversion.h"

bool NSStringToUTF8StdString(const std::optional<std::u16string>& text, std::string& out) {
  if (!text) return false;
  const std::u16string_view units(*text);
  // Without a NUL, find gives npos and substr then keeps the whole text.
  std::optional<std::string> converted = platform::Utf16ToUtf8(units.substr(0, units.find(u'\0')));
  if (!converted) return false;
  out = std::move(*converted);
  return true;
}

std::optional<std::u16string> UTF8StdStringToNSString(const std::string& text) {
  const std::string_view bytes(text);
  return platform::Utf8ToUtf16(bytes.substr(0, bytes.find('\0')));
}
