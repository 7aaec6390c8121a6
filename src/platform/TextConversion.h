#pragma once
// Stands in for the Mac's string object (CFString) where the system converts or
// compares text: strict UTF-8 <-> UTF-16 conversion and the comparison with or
// without regard to case that file names get on Mac volumes (CFStringCompare,
// literal, optionally case-insensitive). On Linux case is folded with the C
// library's wide-character tables of the "C.UTF-8" locale (simple one-to-one
// folding), ASCII only when that locale is missing.
//
// Thread-safety: pure functions; any thread may call them.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Length of the strict UTF-8 sequence (no overlong form, no surrogate, nothing
// above U+10FFFF) that starts `text`; 0 when none does or `text` is empty.
size_t Utf8SequenceLength(std::string_view text);

// Whether all of `text` is strict UTF-8.
bool IsValidUtf8(std::string_view text);

// Whether XML 1.0 can carry `text`: strict UTF-8 whose characters are all XML
// Chars (tab, line feed, carriage return, U+0020..U+D7FF, U+E000..U+FFFD,
// U+10000..U+10FFFF). Any other character cannot be written even as a
// character reference, and makes the whole document unreadable.
bool IsXmlText(std::string_view text);

// `text` with every byte that does not belong to a strict UTF-8 sequence
// replaced by U+FFFD, one for each such byte, so that a bad byte never takes
// the bytes after it along.
std::string ToValidUtf8(std::string_view text);

// UTF-16 of strict UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF); nullopt for anything else.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// Size in bytes of the UTF-8 form of `text`; nullopt when it holds an unpaired
// surrogate.
std::optional<size_t> Utf8LengthOfUtf16(std::u16string_view text);

// UTF-8 of `text`; nullopt when it holds an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Equality of two UTF-16 texts, unit for unit, or code point for code point
// after simple case folding when `ignoreCase`.
bool TextEqual(std::u16string_view a, std::u16string_view b, bool ignoreCase);

}  // namespace platform
