#pragma once
// Crossings between UTF-8 std::string text and the platform's string objects
// on the application side. As in MacUtils.h, the platform's string is UTF-16
// text held by value; a missing string (nil) is an empty optional.
//
// Thread-safety: any thread may call.

#include <optional>
#include <string>

// Sets `out` to the UTF-8 form of `text` up to its first NUL character.
// False, `out` unchanged, when `text` is missing or has no UTF-8 form (an
// unpaired surrogate).
bool NSStringToUTF8StdString(const std::optional<std::u16string>& text, std::string& out);

// The platform string of the UTF-8 bytes of `text` up to its first zero byte;
// missing when those bytes are not valid UTF-8.
std::optional<std::u16string> UTF8StdStringToNSString(const std::string& text);
