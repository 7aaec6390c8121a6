#pragma once
// Name endings of the two kinds of proxy file in a payload folder.

#include <string>

namespace PayloadIteration {

inline const std::string kProxyFileExtension = ".proxy.xml";
inline const std::string kMiniProxyFileExtension = ".boot.xml";

}  // namespace PayloadIteration
