#include "scripting/EngineText.h"

#include "platform/TextConversion.h"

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
  // The engine decodes what it is given leniently: an overlong form of a quote
  // would read as a quote. So it is only ever given strict UTF-8.
  std::string const valid = platform::ToValidUtf8(std::string_view(text, length));
  auto const* p = reinterpret_cast<unsigned char const*>(valid.data());
  length = valid.size();
  std::size_t i = 0;
  while (i < length && p[i] < 0xF0) ++i;
  if (i == length) return valid;
  std::string out(valid.data(), i);
  out.reserve(length + 8);
  while (i < length) {
    unsigned char c = p[i];
    if (c >= 0xF0) {
      // Strict UTF-8: a four-byte sequence of U+10000..U+10FFFF.
      unsigned cp = (unsigned(c & 0x07) << 18) | (unsigned(p[i + 1] & 0x3F) << 12) |
                    (unsigned(p[i + 2] & 0x3F) << 6) | unsigned(p[i + 3] & 0x3F);
      cp -= 0x10000;
      AppendThreeByte(out, 0xD800 | (cp >> 10));
      AppendThreeByte(out, 0xDC00 | (cp & 0x3FF));
      i += 4;
      continue;
    }
    out += char(c);
    ++i;
  }
  return out;
}

std::string FromEngineText(char const* text, std::size_t length) {
  auto const* p = reinterpret_cast<unsigned char const*>(text);
  std::size_t i = 0;
  while (i < length && p[i] < 0x80) ++i;
  if (i == length) return std::string(text, length);
  std::string out(text, i);
  out.reserve(length);
  while (i < length) {
    unsigned high = SurrogateAt(p + i, length - i);
    if (!high) {
      // Engine strings may hold any bytes (made from buffers, for one): only
      // strict UTF-8 leaves the engine.
      std::size_t sequence = platform::Utf8SequenceLength(std::string_view(text + i, length - i));
      if (sequence == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text + i, sequence);
        i += sequence;
      }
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
