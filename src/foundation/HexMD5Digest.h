#pragma once
// The hexadecimal MD5 text of a range of strings or characters, the form of
// session keys, prompt message ids and error-page names.
//
// The text is 31 lower-case hexadecimal characters: the 32-character digest
// without its last digit. Stored collection ids and page-side message ids are
// in this form, so it must stay 31 characters.
//
// Thread-safety: may be called from any thread.

#include <sstream>
#include <string>

#include "foundation/MD5.h"

namespace QRN {
namespace detail {

// The first 31 hexadecimal digits of the MD5 of `text`; empty for empty text.
std::string HexMD5DigestOfText(const std::string& text);

}  // namespace detail

// Writes every element of [first, last) with `<<`, with nothing between them,
// and returns the digest text of the result. An empty range, or one whose
// elements write nothing, gives the empty string. Never fails.
template <typename Iterator>
std::string HexMD5Digest(Iterator first, Iterator last) {
  std::ostringstream text;
  for (; first != last; ++first) text << *first;
  return detail::HexMD5DigestOfText(text.str());
}

}  // namespace QRN
