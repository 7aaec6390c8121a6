#pragma once
// Conversions between the script library's strings and UTF-8 std::string for
// the native functions. Pure functions; any thread.

#include <string>

#include "scripting/ZvCore.h"

namespace QIMZvUtils {

// Exactly the encoded bytes, an embedded NUL included.
std::string ZvCoreStringToUTF8StdString(ZvCore::String const& text);
// The text up to its first NUL.
ZvCore::String UTF8StdStringToZvCoreString(std::string const& text);

}  // namespace QIMZvUtils
