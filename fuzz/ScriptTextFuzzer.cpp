// Payload codes and collection ids enter script text as string literals, and
// every text crosses into the script engine through one conversion. Whatever
// the bytes, the literal evaluates to a string and runs nothing: UTF-8 reads
// back exactly, each other byte as the character of its own value (its \xNN
// escape). The conversions hand on only strict UTF-8 both ways and keep every
// well-formed character.
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "actions/QIMEngineMac.h"
#include "platform/TextConversion.h"
#include "scripting/EngineText.h"
#include "scripting/ZvCore.h"
#include "scripting/ZvScript.h"

namespace {

ZvScript::Engine& SharedEngine() {
  static std::unique_ptr<ZvScript::Engine> engine = [] {
    ZvCore::InitTerm::init();
    ZvCore::InitTerm::setMT();
    ZvScript::InitTerm::init();
    std::unique_ptr<ZvScript::Engine> made(
        ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
    if (!made) std::abort();
    return made;
  }();
  return *engine;
}

void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  }
}

// What the literal of `text` must evaluate to.
std::string ExpectedValue(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t length = platform::Utf8SequenceLength(text.substr(at));
    if (length == 0) {
      AppendUtf8(out, static_cast<unsigned char>(text[at]));
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool valid = platform::IsValidUtf8(text);

  // The conversions at the engine's border.
  const std::string engineText = scripting::ToEngineText(text.data(), text.size());
  const std::string back = scripting::FromEngineText(engineText.data(), engineText.size());
  fuzzsupport::Require(platform::IsValidUtf8(back), "the engine's text converts to strict UTF-8");
  fuzzsupport::Require(back == platform::ToValidUtf8(text),
                       "a round trip keeps every well-formed character");
  if (valid) fuzzsupport::Require(back == text, "UTF-8 round-trips unchanged");
  const std::string raw = scripting::FromEngineText(text.data(), text.size());
  fuzzsupport::Require(platform::IsValidUtf8(raw), "any engine bytes convert to strict UTF-8");

  // The literal, evaluated by the engine beside statements that would show
  // any code that escaped it.
  const std::string literal = QIMEngineMac::ScriptStringLiteral(text);
  const std::string script = "var fuzzInjected = false;\n(" + literal + ");\n";
  ZvScript::Engine& engine = SharedEngine();
  ZvCore::Variant result;
  engine.eval(ZvCore::String(script.data(), script.size(), ZvCore::Encoder::getUtf8()), result, -1,
              1, 0, 0, 0);
  fuzzsupport::Require(engine.isSuccess(), "the literal evaluates");
  fuzzsupport::Require(result.getType() == ZvCore::Variant::kString, "the literal is one string");
  const ZvCore::String& value = result.getString();
  const std::string read(value.encode(ZvCore::Encoder::getUtf8()),
                         value.getEncodedLength(ZvCore::Encoder::getUtf8()));
  fuzzsupport::Require(read == ExpectedValue(text), "the literal reads back as its text");
  if (valid) fuzzsupport::Require(read == text, "UTF-8 reads back exactly");
  return 0;
}
