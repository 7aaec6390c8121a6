#pragma once
// Bencoded dictionaries of strings: how a page or a script hands the installer
// a property map as one argument. The text is "d", then per entry the key's
// byte length, ":", the key, the value's byte length, ":", the value, then "e".
// Keys and values are arbitrary bytes; only the lengths delimit them.
// Stateless: any thread may call.

#include <map>
#include <string>

class CollectionUtils {
 public:
  // Replaces `text` with the dictionary of `map` in key order ("de" when
  // empty). True for every map.
  static bool MapToBencodedDictionary(const std::map<std::string, std::string>& map,
                                      std::string& text);

  // Clears `map` and fills it from `text`; the first occurrence of a key wins.
  // False for any malformed text (no "d" or "e", a missing ":", a length that
  // runs into or past the final "e", anything else where a length belongs);
  // the entries read before the fault stay in `map`. Never reads past `text`.
  static bool BencodedDictionaryToMap(const std::string& text,
                                      std::map<std::string, std::string>& map);
};
