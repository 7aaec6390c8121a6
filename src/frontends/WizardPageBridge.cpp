/*
 * Turns a page's alert text into a publisher call and the outcome into script text, and holds the
 * text and address helpers that go with it. AnswerCall splits the text, checks its encoding,
 * invokes the method and escapes the result into a literal. The other functions make the page key,
 * detect shortened messages and sort addresses; no state is kept between calls.
 */
#include "frontends/WizardPageBridge.h"

#include <sys/random.h>

#include <cctype>
#include <map>

#include "bridge/BrelinJSPublisherUtilities.h"
#include "bridge/JSMethodPublisherInterface.h"
#include "platform/TextConversion.h"

namespace WizardPageBridge {

// "DQIM<===>Get<===>" gives "DQIM", "Get" and an empty last field. The result has at least one
// field, which lets IsCallText take front() unchecked.
std::vector<std::string> SplitFields(std::string const& text) {
  std::string const separator = kFieldSeparator;
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type found = text.find(separator, start);
    if (found == std::string::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
}

bool IsCallText(std::string const& text) { return SplitFields(text).front() == kCallMarker; }

std::string EscapeForScriptLiteral(std::string const& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // U+2028 and U+2029 end a line inside a script literal too.
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string AnswerCall(JSMethodPublisherInterface* publisher, std::string const& text) {
  std::vector<std::string> fields = SplitFields(text);
  // The size test comes first, so fields[1] exists below. A call with a name and no arguments has
  // two fields and passes an empty argument list.
  if (fields.size() < 2 || fields[0] != kCallMarker || !publisher) return kNullAnswer;
  std::vector<std::string> arguments(fields.begin() + 2, fields.end());
  if (!platform::IsValidUtf8(fields[1])) return kNullAnswer;
  for (auto const& argument : arguments)
    if (!platform::IsValidUtf8(argument)) return kNullAnswer;
  std::string result;
  if (!publisher->InvokeMethodByName(fields[1], arguments, result) ||
      !platform::IsValidUtf8(result))
    return kNullAnswer;
  return "DQIM.result = '" + EscapeForScriptLiteral(result) + "';";
}

std::string AnnouncementScript(JSMethodPublisherInterface* publisher) {
  std::string script;
  if (publisher) {
    for (auto const& entry : publisher->GetAllMethods())
      script += "DQIMCreateContainerMethod('" + EscapeForScriptLiteral(entry.first) + "');";
  }
  script += "DQIMCallOnLoadHandler();";
  return script;
}

std::string ArgumentErrorAnswer() {
  return "DQIM.result = '" +
         EscapeForScriptLiteral(BrelinJSPublisherUtilities::MakeJSONErrorObj(
             BrelinJSPublisherUtilities::kJSResultInvalidArgument, {})) +
         "';";
}

bool IsCutShort(std::string const& message, std::string const& declaredLength) {
  // At most 12 digits are accepted, so the sum below cannot overflow.
  if (declaredLength.empty() || declaredLength.size() > 12) return true;
  unsigned long long declared = 0;
  for (char c : declaredLength) {
    if (c < '0' || c > '9') return true;
    declared = declared * 10 + static_cast<unsigned long long>(c - '0');
  }
  // UTF-16 units: one for every character, two for those beyond U+FFFF.
  unsigned long long units = 0;
  for (unsigned char c : message) {
    // Continuation bytes are not counted, and the lead byte of a four-byte character counts twice.
    // One-, three- and four-byte characters together make 8 bytes but 1 + 1 + 2 = 4 units.
    if ((c & 0xC0) != 0x80) ++units;
    if ((c & 0xF8) == 0xF0) ++units;
  }
  return units != declared;
}

std::string NewKey() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked, so the loop continues behind those it has. A
    // failure gives up the whole key, not a shorter one.
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return "";
    got += static_cast<std::size_t>(n);
  }
  static char const kDigits[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xA7 becomes "a7", and 16 bytes make 32 digits.
    key += kDigits[b >> 4];
    key += kDigits[b & 15];
  }
  return key;
}

std::string WithKey(std::string const& script, std::string const& key) {
  std::string const placeholder = kKeyPlaceholder;
  std::string out;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type found = script.find(placeholder, start);
    if (found == std::string::npos) return out + script.substr(start);
    out += script.substr(start, found - start) + key;
    // The search goes on in the script behind the placeholder, so the inserted key is not itself
    // searched.
    start = found + placeholder.size();
  }
}

std::string FolderAddress(std::string const& folder) {
  static char const kDigits[] = "0123456789ABCDEF";
  std::string address = "file://";
  for (unsigned char c : folder) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      address += static_cast<char>(c);
    } else {
      address += '%';
      address += kDigits[c >> 4];
      address += kDigits[c & 15];
    }
  }
  // The root folder "/" already ends in a slash and gets no second one.
  if (address.back() != '/') address += '/';
  return address;
}

std::string SchemeOf(std::string const& uri) {
  std::string::size_type colon = uri.find(':');
  std::string scheme = colon == std::string::npos ? "" : uri.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

Destination Route(std::string const& uri, std::string const& pagesAddress) {
  // An empty pages address would match every address, so it is excluded first. The closing slash
  // of a FolderAddress keeps a sibling such as "resources2" from matching "resources/".
  if (!pagesAddress.empty() && uri.compare(0, pagesAddress.size(), pagesAddress) == 0)
    return Destination::kPages;
  std::string const scheme = SchemeOf(uri);
  if (scheme == "http" || scheme == "https") return Destination::kBrowser;
  return Destination::kRefused;
}

}  // namespace WizardPageBridge
