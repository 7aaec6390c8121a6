#pragma once
// Four-character codes (folder types, file types, creators, script property ids)
// as the Mac packs them: the first character in the most significant byte.
// Built by a constexpr helper instead of multi-character literals, whose value
// the compiler is free to choose. Bytes above 0x7F (such as the 0xC4 of
// "\xC4net") keep their byte value.

#include <cstdint>
#include <string_view>

namespace platform {

constexpr uint32_t FourCharCode(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
         uint32_t(uint8_t(d));
}

// The first four bytes of `code`; a shorter text is padded with blanks, as the
// Mac pads short type codes.
constexpr uint32_t FourCharCode(std::string_view code) {
  auto at = [&](size_t i) { return i < code.size() ? code[i] : ' '; };
  return FourCharCode(at(0), at(1), at(2), at(3));
}

}  // namespace platform
