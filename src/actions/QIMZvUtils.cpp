#include "actions/QIMZvUtils.h"

namespace QIMZvUtils {

std::string ZvCoreStringToUTF8StdString(ZvCore::String const& text) {
  ZvCore::Encoder const& utf8 = ZvCore::Encoder::getUtf8();
  return std::string(text.encode(utf8), text.getEncodedLength(utf8));
}

ZvCore::String UTF8StdStringToZvCoreString(std::string const& text) {
  return ZvCore::String(text.c_str(), ZvCore::Encoder::getUtf8());
}

}  // namespace QIMZvUtils
