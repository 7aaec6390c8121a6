#include "scripting/EngineText.h"

namespace scripting {

namespace {
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void AppendThreeByte(std::string& out, unsigned unit) {
  out += char(0xE0 | (unit >> 12));
  out += char(0x80 | ((unit >> 6) & 0x3F));
  out += char(0x80 | (unit & 0x3F));
}

// The surrogate encoded at `p` (ED A0..BF xx), or 0.
unsigned SurrogateAt(unsigned char const* p, std::size_t left) {
  if (left < 3 || p[0] != 0xED || p[1] < 0xA0 || p[1] > 0xBF || !IsContinuation(p[2])) return 0;
  return 0xD000u | (unsigned(p[1] & 0x3F) << 6) | unsigned(p[2] & 0x3F);
}
}  // namespace

std::string ToEngineText(char const* text, std::size_t length) {
  auto const* p = reinterpret_cast<unsigned char const*>(text);
  std::size_t i = 0;
  while (i < length && p[i] < 0xF0) ++i;
  if (i == length) return std::string(text, length);
  std::string out(text, i);
  out.reserve(length + 8);
  while (i < length) {
    unsigned char c = p[i];
    if (c >= 0xF0 && c <= 0xF4 && i + 3 < length && IsContinuation(p[i + 1]) &&
        IsContinuation(p[i + 2]) && IsContinuation(p[i + 3])) {
      unsigned cp = (unsigned(c & 0x07) << 18) | (unsigned(p[i + 1] & 0x3F) << 12) |
                    (unsigned(p[i + 2] & 0x3F) << 6) | unsigned(p[i + 3] & 0x3F);
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        cp -= 0x10000;
        AppendThreeByte(out, 0xD800 | (cp >> 10));
        AppendThreeByte(out, 0xDC00 | (cp & 0x3FF));
        i += 4;
        continue;
      }
    }
    out += char(c);
    ++i;
  }
  return out;
}

std::string FromEngineText(char const* text, std::size_t length) {
  auto const* p = reinterpret_cast<unsigned char const*>(text);
  std::size_t i = 0;
  while (i < length && p[i] != 0xED) ++i;
  if (i == length) return std::string(text, length);
  std::string out(text, i);
  out.reserve(length);
  while (i < length) {
    unsigned high = SurrogateAt(p + i, length - i);
    if (!high) {
      out += char(p[i]);
      ++i;
      continue;
    }
    unsigned low = high < 0xDC00 ? SurrogateAt(p + i + 3, length - i - 3) : 0;
    if (high < 0xDC00 && low >= 0xDC00) {
      unsigned cp = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
      i += 6;
    } else {
      out += "\xEF\xBF\xBD";
      i += 3;
    }
  }
  return out;
}

}  // namespace scripting
