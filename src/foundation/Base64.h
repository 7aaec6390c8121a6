#pragma once
// Base64 (RFC 4648 alphabet, "=" padding) for the EULA texts and streams that
// proxy files carry and for the alias data that uninstall databases keep as
// text.
//
// Decoding is lenient the way stored data needs it: characters outside
// "0".."z", "+", "/" and "=" (line breaks, blanks, control and non-ASCII
// bytes) are skipped; characters inside "0".."z" that are not in the
// alphabet decode as 0; groups after a padded group are decoded too.
// Malformed input is reported only through `ok`, never by an exception.
//
// Thread-safety: both functions may be called from any thread; the decoding
// table is a constant.

#include <array>
#include <cstddef>

namespace QRN {
namespace detail {

// 6-bit value of each character code below 128; 0 for every character outside
// the alphabet, "=" included.
constexpr std::array<unsigned char, 128> MakeBase64DecodeTable() {
  std::array<unsigned char, 128> table{};
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<unsigned char>(i);
    table['a' + i] = static_cast<unsigned char>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<unsigned char>(52 + i);
  table['+'] = 62;
  table['/'] = 63;
  return table;
}
inline constexpr std::array<unsigned char, 128> kBase64DecodeTable = MakeBase64DecodeTable();

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Whether a character takes part in a group (all others are skipped).
constexpr bool IsBase64GroupCharacter(unsigned char c) {
  return (c >= 0x30 && c <= 0x7A) || c == '+' || c == '/' || c == '=';
}

}  // namespace detail

// Decodes the text [first, last) and writes the bytes to `out`; returns the
// output iterator past the last byte written. `ok` becomes false when the text
// ends inside a group, or a group is padded wrongly ("=" in its first or
// second place, or in its third but not its fourth); the bytes of every
// complete group before the bad one are kept in the output.
template <typename InputIterator, typename OutputIterator>
OutputIterator Base64Decode(InputIterator first, InputIterator last, OutputIterator out, bool& ok) {
  ok = true;
  for (;;) {
    unsigned char group[4];
    int taken = 0;
    while (taken < 4 && first != last) {
      const auto c = static_cast<unsigned char>(*first);
      ++first;
      if (detail::IsBase64GroupCharacter(c)) group[taken++] = c;
    }
    if (taken == 0) return out;
    if (taken < 4 || group[0] == '=' || group[1] == '=') {
      ok = false;
      return out;
    }
    int bytes = 3;
    if (group[2] == '=') {
      if (group[3] != '=') {
        ok = false;
        return out;
      }
      bytes = 1;
    } else if (group[3] == '=') {
      bytes = 2;
    }
    unsigned long bits = 0;
    for (unsigned char c : group) bits = (bits << 6) | detail::kBase64DecodeTable[c];
    *out++ = static_cast<unsigned char>(bits >> 16);
    if (bytes > 1) *out++ = static_cast<unsigned char>(bits >> 8);
    if (bytes > 2) *out++ = static_cast<unsigned char>(bits);
  }
}

// Encodes the bytes [first, last) as Base64 text with padding and no line
// breaks, written to `out`; returns the output iterator past the last
// character. Empty input writes nothing.
template <typename InputIterator, typename OutputIterator>
OutputIterator Base64Encode(InputIterator first, InputIterator last, OutputIterator out) {
  unsigned long bits = 0;
  int held = 0;
  for (; first != last; ++first) {
    bits = (bits << 8) | static_cast<unsigned char>(*first);
    if (++held == 3) {
      *out++ = detail::kBase64Alphabet[(bits >> 18) & 0x3F];
      *out++ = detail::kBase64Alphabet[(bits >> 12) & 0x3F];
      *out++ = detail::kBase64Alphabet[(bits >> 6) & 0x3F];
      *out++ = detail::kBase64Alphabet[bits & 0x3F];
      bits = 0;
      held = 0;
    }
  }
  if (held == 1) {
    *out++ = detail::kBase64Alphabet[(bits >> 2) & 0x3F];
    *out++ = detail::kBase64Alphabet[(bits << 4) & 0x3F];
    *out++ = '=';
    *out++ = '=';
  } else if (held == 2) {
    *out++ = detail::kBase64Alphabet[(bits >> 10) & 0x3F];
    *out++ = detail::kBase64Alphabet[(bits >> 4) & 0x3F];
    *out++ = detail::kBase64Alphabet[(bits << 2) & 0x3F];
    *out++ = '=';
  }
  return out;
}

}  // namespace QRN
