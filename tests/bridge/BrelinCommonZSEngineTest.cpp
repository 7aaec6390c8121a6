/*
 * Runs script text through an engine host built over a method publisher and checks what crosses
 * the boundary in each direction: arguments, returned texts and errors. A ZSInitManager comes
 * before the host in the engine tests, since the host's constructor throws while the libraries are
 * not started. The later tests check that guard itself, so they skip when the process has already
 * started the libraries, and the last one checks the text conversions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "TestPublisher.h"
#include "bridge/BrelinCommonZSEngine.h"
#include "bridge/JSMethodPublisherGroup.h"
#include "bridge/ZuvascriptUtils.h"
#include "scripting/ZSInitManager.h"
#include "scripting/ZvCore.h"

namespace {

// Records what reaches it.
class RecordingPublisher : public JSMethodPublisher<RecordingPublisher> {
 public:
  // Two script names share Record, so `calls` keeps the arguments of both in call order, without
  // the name used.
  RecordingPublisher() {
    RegisterJSMemberMethod("GetInstallStatus", &RecordingPublisher::Record);
    RegisterJSMemberMethod("Log", &RecordingPublisher::Record);
    RegisterJSMemberMethod("Greeting", &RecordingPublisher::Greeting);
    RegisterJSMemberMethod("Broken", &RecordingPublisher::Broken);
  }
  std::string Record(std::vector<std::string> const& args) {
    calls.push_back(args);
    return "{ \"success\": 1 }";
  }
  std::string Greeting(std::vector<std::string> const&) {
    return "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80";
  }
  std::string Broken(std::vector<std::string> const&) { throw std::runtime_error("broken"); }
  std::vector<std::vector<std::string>> calls;
};

// A failure comes back as marked text, so a failed comparison prints the engine's message; `ok`
// reports it separately. A successful value is converted in place with radix 10, so the number 4
// reads "4".
std::string Eval(BrelinCommonZSEngine& host, std::string const& script, bool* ok = nullptr) {
  ZvCore::Variant result;
  std::string errorText;
  bool succeeded = host.EvalScript(script, result, errorText);
  if (ok) *ok = succeeded;
  if (!succeeded) return "<error: " + errorText + ">";
  result.doToString(10);
  return ZuvascriptUtils::ZvCoreToUTF8(result.getString());
}

TEST(BrelinCommonZSEngine, PublishedMethodsAreGlobalFunctions) {
  ZSInitManager init;
  RecordingPublisher publisher;
  BrelinCommonZSEngine host(publisher);
  EXPECT_EQ(Eval(host, "GetInstallStatus()"), "{ \"success\": 1 }");
  // Arguments reach the publisher as their script text: 4 as "4", true as "true". With the
  // GetInstallStatus call before, which had no arguments, that makes three records.
  Eval(host, "Log(4, \"x\"); Log(true, undefined, 1.5)");
  ASSERT_EQ(publisher.calls.size(), 3u);
  EXPECT_TRUE(publisher.calls[0].empty());
  EXPECT_EQ(publisher.calls[1], (std::vector<std::string>{"4", "x"}));
  EXPECT_EQ(publisher.calls[2], (std::vector<std::string>{"true", "undefined", "1.5"}));
  // Non-ASCII text, a character outside the basic plane included, arrives unchanged.
  EXPECT_EQ(Eval(host, "Greeting()"), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
  // The script counts UTF-16 units: four letters, a space and a surrogate pair make 4 + 1 + 2 = 7.
  EXPECT_EQ(Eval(host, "Greeting().length"), "7");
  // typeof on an undeclared name gives "undefined" instead of raising an error.
  EXPECT_EQ(Eval(host, "typeof NotPublished"), "undefined");
}

TEST(BrelinCommonZSEngine, AMethodThatThrowsIsAScriptErrorWithCode24) {
  ZSInitManager init;
  RecordingPublisher publisher;
  BrelinCommonZSEngine host(publisher);
  EXPECT_EQ(Eval(host, "var c; try { Broken(); } catch (e) { c = e.code; } c"), "24");
  bool ok = true;
  std::string text = Eval(host, "\nBroken();", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(text.find("24"), std::string::npos) << text;
  EXPECT_NE(text.find("line 2"), std::string::npos) << text;
}

TEST(BrelinCommonZSEngine, ErrorsAreReportedAndCleared) {
  ZSInitManager init;
  RecordingPublisher publisher;
  BrelinCommonZSEngine host(publisher);
  ZvCore::Variant result;
  std::string errorText;
  EXPECT_FALSE(host.EvalScript("var = ;", result, errorText));
  EXPECT_NE(errorText.find("SyntaxError"), std::string::npos) << errorText;
  // Planted so that a success has to clear the text, not just leave it alone.
  errorText = "stale";
  EXPECT_TRUE(host.EvalScript("var kept = 3; kept", result, errorText));
  EXPECT_EQ(errorText, "");
  EXPECT_EQ(result.getInteger(), 3);
  // Globals outlive one evaluation on the same host: `kept` is still 3.
  EXPECT_EQ(Eval(host, "kept + 1"), "4");
}

TEST(BrelinCommonZSEngine, AGroupsPositionsAreTheScriptsIds) {
  ZSInitManager init;
  std::vector<std::shared_ptr<JSMethodPublisherInterface>> publishers = {
      std::make_shared<RecordingPublisher>(), std::make_shared<bridgetest::TestPublisher>()};
  JSMethodPublisherGroup group(publishers);
  BrelinCommonZSEngine host(group);
  // Add and StoreProperties are not registered by the first publisher and Greeting is, so the
  // calls reach both members of the group.
  EXPECT_EQ(Eval(host, "Add('2', 40)"), "{\"sum\":\"42\"}");
  EXPECT_EQ(Eval(host, "Greeting().charAt(0)"), "g");
  EXPECT_EQ(Eval(host, "StoreProperties('d1:k1:ve')"), "{ \"success\": 1 }");
}

TEST(ZSInitManager, InitialisesOnceInMultiThreadedMode) {
  if (ZvCore::InitTerm::isInitialized())
    GTEST_SKIP() << "needs a fresh process (each test runs in one under ctest)";
  {
    ZSInitManager first;
    EXPECT_TRUE(ZvCore::InitTerm::isInitialized());
    EXPECT_TRUE(ZvCore::InitTerm::isMT());
  }
  // Stopping the libraries behind the guard's back shows that later guards do
  // not start them again.
  ZvScript::InitTerm::exit();
  // The two guards may run at the same time; the join comes before the check so that both have
  // finished.
  std::thread other([] { ZSInitManager fromAnotherThread; });
  ZSInitManager second;
  other.join();
  EXPECT_FALSE(ZvScript::InitTerm::isInitialized());
  // Leaves the process with the script library running again.
  ZvScript::InitTerm::init();
}

TEST(ZSInitManager, FailsWhenTheLibrariesDoNotStart) {
  if (ZvCore::InitTerm::isInitialized())
    GTEST_SKIP() << "needs a fresh process (each test runs in one under ctest)";
  ZvCore::InitTerm::setInitFailureForTesting(true);
  try {
    ZSInitManager guard;
    FAIL() << "no exception";
  } catch (std::runtime_error const& e) {
    EXPECT_STREQ(e.what(), "Unable to initialize Zuvascript");
  }
  ZvCore::InitTerm::setInitFailureForTesting(false);
  // The temporary guard is gone before the next line, so the libraries must stay started after a
  // guard ends.
  EXPECT_NO_THROW(ZSInitManager());  // the next guard tries again
  EXPECT_TRUE(ZvScript::InitTerm::isInitialized());
}

TEST(BrelinCommonZSEngine, NoEngineWithoutLibraries) {
  if (ZvCore::InitTerm::isInitialized())
    GTEST_SKIP() << "needs a fresh process (each test runs in one under ctest)";
  // No guard is made here, so the libraries are still stopped when the host is constructed.
  RecordingPublisher publisher;
  try {
    BrelinCommonZSEngine host(publisher);
    FAIL() << "no exception";
  } catch (std::runtime_error const& e) {
    EXPECT_STREQ(e.what(), "Unable to create Zuvascript engine instance");
  }
}

TEST(ZuvascriptUtils, EmbeddedNulSurvivesOneWayOnly) {
  // The length is given because the literal alone would end at the NUL. Converting back keeps all
  // three bytes, while UTF8ToZvCore stops at the NUL and leaves "a".
  std::string withNul("a\0b", 3);
  ZvCore::String text(withNul.data(), withNul.size(), ZvCore::Encoder::getUtf8());
  EXPECT_EQ(ZuvascriptUtils::ZvCoreToUTF8(text), withNul);
  EXPECT_EQ(ZuvascriptUtils::ZvCoreToUTF8(ZuvascriptUtils::UTF8ToZvCore(withNul)), "a");
}

}  // namespace
