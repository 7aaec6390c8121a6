// The page bridge without a web view: which alert texts are calls, what the
// method receives, and that the answer script gives the page the method's
// text unchanged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/JSMethodPublisher.h"
#include "frontends/WizardPageBridge.h"

namespace {

// Echoes its arguments as "name(a|b|...)"; "Text" answers what it was given.
class EchoPublisher : public JSMethodPublisher<EchoPublisher> {
 public:
  EchoPublisher() {
    RegisterJSMemberMethod("Echo", &EchoPublisher::Echo);
    RegisterJSMemberMethod("Text", &EchoPublisher::Text);
    RegisterJSMemberMethod("Broken", &EchoPublisher::Broken);
  }
  std::string Echo(std::vector<std::string> const& args) {
    std::string out = "Echo(";
    for (std::size_t i = 0; i < args.size(); ++i) out += (i ? "|" : "") + args[i];
    return out + ")";
  }
  std::string Text(std::vector<std::string> const& args) { return args.empty() ? "" : args[0]; }
  std::string Broken(std::vector<std::string> const&) { throw std::runtime_error("broken"); }
};

std::string Literal(std::string const& text) { return "DQIM.result = '" + text + "';"; }

TEST(WizardPageBridgeTest, CallTextsReachTheMethodWithTheirArguments) {
  EchoPublisher publisher;
  struct Case {
    char const* name;
    std::string text;
    bool isCall;
    std::string answer;
  } const cases[] = {
      {"no arguments", "DQIM<===>Echo", true, Literal("Echo()")},
      {"one empty argument", "DQIM<===>Echo<===>", true, Literal("Echo()")},
      {"two arguments", "DQIM<===>Echo<===>a<===>b", true, Literal("Echo(a|b)")},
      {"an argument holding the separator arrives as two", "DQIM<===>Echo<===>x<===>y<===>z", true,
       Literal("Echo(x|y|z)")},
      {"the marker alone", "DQIM", true, "DQIM.result = null;"},
      {"an empty method name", "DQIM<===>", true, "DQIM.result = null;"},
      {"an unknown method", "DQIM<===>Nope", true, "DQIM.result = null;"},
      {"a method that throws", "DQIM<===>Broken", true, "DQIM.result = null;"},
      {"an argument that is not UTF-8", "DQIM<===>Echo<===>\xff", true, "DQIM.result = null;"},
      {"a marker in other letter case", "dqim<===>Echo", false, ""},
      {"the marker inside the first field", "DQIMX<===>Echo", false, ""},
      {"an ordinary alert", "Hello", false, ""},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(WizardPageBridge::IsCallText(c.text), c.isCall) << c.name;
    if (c.isCall) {
      EXPECT_EQ(WizardPageBridge::AnswerCall(&publisher, c.text), c.answer) << c.name;
    }
  }
  // The empty-argument case must really pass one argument.
  EXPECT_EQ(WizardPageBridge::SplitFields("DQIM<===>Echo<===>").size(), 3u);
  EXPECT_EQ(WizardPageBridge::AnswerCall(nullptr, "DQIM<===>Echo"), "DQIM.result = null;");
}

TEST(WizardPageBridgeTest, TheAnswerLiteralProtectsEveryLineBreakAndQuote) {
  struct Case {
    char const* name;
    std::string result;
    std::string literal;
  } const cases[] = {
      {"plain", "{\"a\":\"1\"}", "{\"a\":\"1\"}"},
      {"quote and backslash", "it's a\\b", "it\\'s a\\\\b"},
      {"line feed", "a\nb", "a\\nb"},
      {"carriage return", "a\rb", "a\\rb"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       "a\\u2028b"},
      {"paragraph separator",
       "a\xE2\x80\xA9"
       "b",
       "a\\u2029b"},
      {"other three-byte characters stay", "\xE2\x82\xAC", "\xE2\x82\xAC"},
  };
  EchoPublisher publisher;
  for (auto const& c : cases) {
    EXPECT_EQ(WizardPageBridge::EscapeForScriptLiteral(c.result), c.literal) << c.name;
    EXPECT_EQ(WizardPageBridge::AnswerCall(&publisher, "DQIM<===>Text<===>" + c.result),
              Literal(c.literal))
        << c.name;
  }
}

TEST(WizardPageBridgeTest, TheAnnouncementNamesEveryMethodInByteOrderThenTheHandler) {
  EchoPublisher publisher;
  EXPECT_EQ(WizardPageBridge::AnnouncementScript(&publisher),
            "DQIMCreateContainerMethod('Broken');DQIMCreateContainerMethod('Echo');"
            "DQIMCreateContainerMethod('Text');DQIMCallOnLoadHandler();");
  EXPECT_EQ(WizardPageBridge::AnnouncementScript(nullptr), "DQIMCallOnLoadHandler();");
}

TEST(WizardPageBridgeTest, Utf8CheckRefusesOverlongSurrogateAndTruncatedForms) {
  struct Case {
    std::string text;
    bool valid;
  } const cases[] = {{"ascii", true},     {"\xC3\xA9", true},         {"\xF0\x9F\x98\x80", true},
                     {"\xC0\xAF", false}, {"\xED\xA0\x80", false},    {"\xE2\x82", false},
                     {"\x80", false},     {"\xF4\x90\x80\x80", false}};
  for (auto const& c : cases)
    EXPECT_EQ(WizardPageBridge::IsValidUTF8(c.text), c.valid) << testing::PrintToString(c.text);
}

}  // namespace
