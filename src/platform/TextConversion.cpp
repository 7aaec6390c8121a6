/*
 * Converts text between UTF-8 and UTF-16 and compares UTF-16 text. On the UTF-8 side the loops
 * advance by Utf8SequenceLength, which checks a whole sequence before its bytes are used; on the
 * UTF-16 side NextCodePoint does the same for surrogate pairs. Malformed input makes the
 * conversions fail as a whole: only ToValidUtf8 repairs text, and only TextEqual accepts an
 * unpaired surrogate.
 */
#include "platform/TextConversion.h"

#include <locale.h>
#include <wctype.h>

namespace platform {
namespace {

// Decodes one code point at `i`; false for an unpaired surrogate.
bool NextCodePoint(std::u16string_view text, size_t& i, char32_t& cp) {
  // On failure `i` has still moved past the first unit, while a unit that did not complete the
  // pair is left for the next call.
  char16_t unit = text[i++];
  if (unit < 0xD800 || unit > 0xDFFF) {
    cp = unit;
    return true;
  }
  if (unit > 0xDBFF || i >= text.size()) return false;
  char16_t low = text[i];
  if (low < 0xDC00 || low > 0xDFFF) return false;
  ++i;
  // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
  return true;
}

locale_t FoldingLocale() {
  // Made once on first use and kept for the process; a failed lookup is kept too and not tried
  // again.
  static const locale_t locale = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

char32_t Fold(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  locale_t l = FoldingLocale();
  if (!l) return cp;
  // Upper then lower folds pairs such as U+00B5 / U+03BC / U+039C together.
  wint_t up = ::towupper_l(static_cast<wint_t>(cp), l);
  return static_cast<char32_t>(::towlower_l(up, l));
}

}  // namespace

size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = byte(0);
  if (b < 0x80) return 1;
  size_t length;
  // The second byte's range rules out overlong forms, surrogates and values
  // above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  // Lead bytes 0xC0 and 0xC1 could only begin overlong forms and those above 0xF4 only values past
  // U+10FFFF, so they end in the last branch, as a stray continuation byte does.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test must come first: it keeps byte(1) and the loop below inside the text.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if ((byte(k) & 0xC0) != 0x80) return 0;
  return length;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8SequenceLength(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool IsXmlText(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = Utf8SequenceLength(text.substr(at));
    if (length == 0) return false;
    auto c = static_cast<unsigned char>(text[at]);
    if (length == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (length == 3 && c == 0xEF && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
        static_cast<unsigned char>(text[at + 2]) >= 0xBE)
      return false;
    at += length;
  }
  return true;
}

std::string ToValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t length = Utf8SequenceLength(text.substr(i));
    if (length == 0) break;
    i += length;
  }
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  out.reserve(text.size() + 8);
  while (i < text.size()) {
    size_t length = Utf8SequenceLength(text.substr(i));
    // Only one byte is given up at a time: E2 82 41 becomes two U+FFFD and then "A", as the check
    // starts afresh at 82 and at 41.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // UTF-16 needs no more units than UTF-8 has bytes, so this room is enough.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8SequenceLength(text.substr(i));
    if (length == 0) return std::nullopt;
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte keeps 7, 5, 4 or 3 bits of the code point.
    char32_t cp = length == 1 ? b : b & (0x7F >> length);
    // Each further byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    for (size_t k = 1; k < length; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Counts the bytes that Utf16ToUtf8 would write, so the size thresholds of the two must stay the
// same.
std::optional<size_t> Utf8LengthOfUtf16(std::u16string_view text) {
  size_t bytes = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    if (!NextCodePoint(text, i, cp)) return std::nullopt;
    bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  return bytes;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    if (!NextCodePoint(text, i, cp)) return std::nullopt;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool TextEqual(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca, cb;
    size_t si = i, sj = j;
    bool okA = NextCodePoint(a, i, ca);
    bool okB = NextCodePoint(b, j, cb);
    // An unpaired surrogate compares as the unit it is.
    if (!okA) {
      ca = a[si];
      i = si + 1;
    }
    if (!okB) {
      cb = b[sj];
      j = sj + 1;
    }
    // Equal code points skip the folding. Unequal ones are folded one to one, so a character never
    // matches a sequence of several.
    if (ca != cb && Fold(ca) != Fold(cb)) return false;
  }
  // When one text is the beginning of the other, the loop ends with one index short of its end,
  // and the texts differ.
  return i == a.size() && j == b.size();
}

}  // namespace platform
