#pragma once
// Conversions between the script library's strings and UTF-8 std::string.
// Pure functions; any thread.

#include <string>

#include "scripting/ZvCore.h"

namespace ZuvascriptUtils {

// Exactly the encoded bytes, an embedded NUL included.
std::string ZvCoreToUTF8(ZvCore::String const& text);
// The text up to its first NUL.
ZvCore::String UTF8ToZvCore(std::string const& text);

}  // namespace ZuvascriptUtils
