// The JSON writer's texts reach pages that parse them: whatever names and
// values go in, the text reads back, with a strict reader, as exactly those
// members (each byte that is not UTF-8 as U+FFFD). The writer's one liberty,
// a single quote escaped as \' (results travel inside single-quoted script
// strings), is undone before reading.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/JSONUtilities.h"
#include "platform/TextConversion.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// A reader for exactly what the harness writes: one object of string members.
class StrictReader {
 public:
  explicit StrictReader(const std::string& text) : text_(text) {}

  bool ReadObject(Members& members) {
    if (!Take('{')) return false;
    if (Take('}')) return AtEnd();
    for (;;) {
      std::string name, value;
      if (!ReadString(name) || !Take(':') || !ReadString(value)) return false;
      members.emplace_back(std::move(name), std::move(value));
      if (Take('}')) return AtEnd();
      if (!Take(',')) return false;
    }
  }

 private:
  bool AtEnd() const { return at_ == text_.size(); }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool ReadString(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // a raw control character fails a page's parse
      if (c != '\\') {
        out += char(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '/': out += '/'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          int code = 0;
          for (int i = 0; i < 4; ++i) {
            int digit = Hex(text_[at_++]);
            if (digit < 0) return false;
            code = code * 16 + digit;
          }
          if (code >= 0x80) return false;  // the writer escapes control bytes only
          out += char(code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  const std::string& text_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Names and values alternate, separated by 0xFF bytes.
  Members members;
  std::string current, name;
  bool haveName = false;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0xFF) {
      current += char(data[i]);
      continue;
    }
    if (haveName) {
      members.emplace_back(name, current);
    } else {
      name = current;
    }
    haveName = !haveName;
    current.clear();
  }
  JSONUtilities::JSONObject object;
  for (const auto& [key, value] : members) object.AddProperty<std::string>(key, value);
  std::ostringstream out;
  object.Serialize(out);
  Members read;
  const std::string text = out.str();
  StrictReader reader(text);
  fuzzsupport::Require(reader.ReadObject(read), "the writer's text reads strictly");
  // Bytes that are not UTF-8 come back as U+FFFD, one for each.
  for (auto& [key, value] : members) {
    key = platform::ToValidUtf8(key);
    value = platform::ToValidUtf8(value);
  }
  fuzzsupport::Require(read == members, "the members read back unchanged");
  return 0;
}
