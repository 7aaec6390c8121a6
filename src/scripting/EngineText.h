#pragma once
// The JavaScript engine keeps text in a CESU-like form: a character outside the
// Basic Multilingual Plane is a surrogate pair, each half written as its own
// three-byte sequence. The rest of the system speaks UTF-8. These conversions
// run at the border, on every string that crosses it, so that scripts see the
// usual two-unit characters and native code sees standard UTF-8.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>

namespace scripting {

// UTF-8 to the engine's form: each four-byte sequence becomes a surrogate pair.
// Each byte that is not part of a strict UTF-8 sequence becomes U+FFFD, so the
// engine only ever reads well-formed text.
std::string ToEngineText(char const* text, std::size_t length);

// The engine's form to UTF-8: each surrogate pair becomes one four-byte
// sequence; a lone surrogate, and each other byte that is not part of a strict
// UTF-8 sequence, becomes U+FFFD. The result is always strict UTF-8.
std::string FromEngineText(char const* text, std::size_t length);

}  // namespace scripting
