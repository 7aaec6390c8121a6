#include "foundation/JSONUtilities.h"

#include "platform/TextConversion.h"

namespace JSONUtilities {

std::string JSONBase::EscapeValue(const std::string& text) const {
  // Texts from files and pages may be in any encoding: a byte that is not
  // UTF-8 would make the reader take the bytes after it (a closing quote
  // among them) as part of one character.
  const std::string value = platform::ToValidUtf8(text);
  std::string escaped;
  escaped.reserve(value.size() + value.size() / 8 + 2);
  for (char c : value) {
    switch (c) {
      case '"':
      case '\'':
      case '\\':
        escaped += '\\';
        escaped += c;
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        // Any other control character would make a page's JSON.parse fail.
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          escaped += "\\u00";
          escaped += kHex[(c >> 4) & 0xf];
          escaped += kHex[c & 0xf];
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

void JSONBase::WriteNamePrefix(std::ostream& out, const std::string& name) const {
  // Names come from pages, deployment and proxy files too: unescaped, a quote
  // in one would inject members.
  out << '"' << EscapeValue(name) << "\":";
}

JSONObject* JSONObjectArray::AddObject() {
  auto object = std::make_unique<JSONObject>();
  JSONObject* raw = object.get();
  objects_.push_back(std::move(object));
  return raw;
}

void JSONObjectArray::Serialize(std::ostream& out) const {
  if (!name_.empty()) WriteNamePrefix(out, name_);
  out << '[';
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (i > 0) out << ',';
    objects_[i]->Serialize(out);
  }
  out << ']';
}

JSONObject* JSONObject::AddObject(const std::string& name) {
  return Append(std::make_unique<JSONObject>(name));
}

JSONObjectArray* JSONObject::AddObjectArray(const std::string& name) {
  return Append(std::make_unique<JSONObjectArray>(name));
}

void JSONObject::Serialize(std::ostream& out) const {
  if (!name_.empty()) WriteNamePrefix(out, name_);
  out << '{';
  for (size_t i = 0; i < members_.size(); ++i) {
    if (i > 0) out << ',';
    members_[i]->Serialize(out);
  }
  out << '}';
}

}  // namespace JSONUtilities
