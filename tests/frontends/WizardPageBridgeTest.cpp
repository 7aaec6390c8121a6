// The page bridge without a web view: which alert texts are calls, what the
// method receives, and that the answer script gives the page the method's
// text unchanged.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/JSMethodPublisher.h"
#include "frontends/WizardBrowserLauncher.h"
#include "frontends/WizardPageBridge.h"
#include "support/TestSystemRoot.h"

namespace {

// Echoes its arguments as "name(a|b|...)"; "Text" answers what it was given.
class EchoPublisher : public JSMethodPublisher<EchoPublisher> {
 public:
  // The names are registered out of alphabetical order, so the announcement test can tell sorting
  // from registration order.
  EchoPublisher() {
    RegisterJSMemberMethod("Echo", &EchoPublisher::Echo);
    RegisterJSMemberMethod("Text", &EchoPublisher::Text);
    RegisterJSMemberMethod("Broken", &EchoPublisher::Broken);
  }
  // No argument and one empty argument both give "Echo()", so this answer cannot tell them apart;
  // the call test counts the fields for that.
  std::string Echo(std::vector<std::string> const& args) {
    std::string out = "Echo(";
    for (std::size_t i = 0; i < args.size(); ++i) out += (i ? "|" : "") + args[i];
    return out + ")";
  }
  // The first argument comes back untouched, so any change seen in an answer was made by the
  // bridge. Without arguments the answer is empty.
  std::string Text(std::vector<std::string> const& args) { return args.empty() ? "" : args[0]; }
  // The exception must not leave the bridge: the page is to get a null result.
  std::string Broken(std::vector<std::string> const&) { throw std::runtime_error("broken"); }
};

// Nothing is escaped here, so callers pass text that is already in its escaped form.
std::string Literal(std::string const& text) { return "DQIM.result = '" + text + "';"; }

// A call text is split at "<===>" into the marker, the method name and the arguments.
// "DQIM<===>Echo<===>a<===>b" has four fields and calls Echo with a and b. The separator cannot be
// escaped, so an argument that holds it arrives as two.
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
    // AnswerCall is tried only on texts that count as calls; the others have no expected answer.
    if (c.isCall) {
      EXPECT_EQ(WizardPageBridge::AnswerCall(&publisher, c.text), c.answer) << c.name;
    }
  }
  // The empty-argument case must really pass one argument.
  EXPECT_EQ(WizardPageBridge::SplitFields("DQIM<===>Echo<===>").size(), 3u);
  // A missing publisher gets the same null result as an unknown method.
  EXPECT_EQ(WizardPageBridge::AnswerCall(nullptr, "DQIM<===>Echo"), "DQIM.result = null;");
}

// The result goes into a single-quoted script string, so double quotes stay while single quotes
// and backslashes gain a backslash. The euro sign shares its first byte with the two Unicode
// separators, which shows that the whole sequence is compared. The literals are split before "b"
// because b is a hex digit and would be read as part of the \x escape.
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
    // The same text must also come out right through a full call, which shows that AnswerCall
    // applies the escaping.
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
  // Without a publisher there are no methods to name, but the page's load handler is still called.
  EXPECT_EQ(WizardPageBridge::AnnouncementScript(nullptr), "DQIMCallOnLoadHandler();");
}

// Only the medium's folder is the wizard's; web addresses go to the browser
// and everything else nowhere, however the address is spelled.
TEST(WizardPageBridgeTest, TopLevelAddressesGoWhereTheyBelong) {
  using WizardPageBridge::Destination;
  // The address ends in a slash although the path does not. That slash keeps "resources-other"
  // from passing as the start of the pages folder, and it also refuses the folder's address
  // without the slash.
  std::string const pages = WizardPageBridge::FolderAddress("/media/Setup Disk/resources");
  EXPECT_EQ(pages, "file:///media/Setup%20Disk/resources/");
  // Letter case counts for the pages folder, so "FILE:" is refused, but not for web schemes, where
  // "HTTPS:" still goes to the browser.
  struct Case {
    std::string uri;
    Destination destination;
  } const cases[] = {
      {pages + "main.html", Destination::kPages},
      {pages + "wizard/page.html#top", Destination::kPages},
      {pages, Destination::kPages},
      {"file:///media/Setup%20Disk/resources", Destination::kRefused},
      {"file:///media/Setup%20Disk/resources-other/main.html", Destination::kRefused},
      {"file:///media/Setup%20Disk/main.html", Destination::kRefused},
      {"file:///etc/shadow", Destination::kRefused},
      {"FILE:///media/Setup%20Disk/resources/main.html", Destination::kRefused},
      {"http://127.0.0.1:8080/licence", Destination::kBrowser},
      {"HTTPS://127.0.0.1/", Destination::kBrowser},
      {"data:text/html,<p>x</p>", Destination::kRefused},
      {"about:blank", Destination::kRefused},
      {"javascript:alert(1)", Destination::kRefused},
      {"mailto:someone@127.0.0.1", Destination::kRefused},
      {"ftp://127.0.0.1/", Destination::kRefused},
      {"", Destination::kRefused},
  };
  for (auto const& c : cases)
    EXPECT_EQ(WizardPageBridge::Route(c.uri, pages), c.destination) << c.uri;
  // Characters that a wildcard pattern or a second spelling could widen.
  EXPECT_EQ(WizardPageBridge::FolderAddress("/a*b/r%s?t#u"), "file:///a%2Ab/r%25s%3Ft%23u/");
  // Bytes outside ASCII are encoded one by one, so the two bytes of the accented letter become
  // %C3%A9.
  EXPECT_EQ(WizardPageBridge::FolderAddress("/caf\xC3\xA9"), "file:///caf%C3%A9/");
}

// The page declares its call text's length; a NUL ends the text on its way
// to the host, which then sees a shorter one.
TEST(WizardPageBridgeTest, ACallCutShortByANulIsTold) {
  // The declared length counts UTF-16 units, not bytes. "DQIM<===>LoadFile<===>/a" is 4 + 5 + 8 +
  // 5 + 2 = 24 units. After the 18 units of "DQIM<===>Text<===>", a two-byte letter adds one and a
  // four-byte character adds two. A length that is empty, negative, too large or followed by other
  // characters counts as cut short, even "4x" for the four units of the marker.
  struct Case {
    std::string received;
    std::string declared;
    bool cutShort;
  } const cases[] = {
      {"DQIM<===>LoadFile<===>/a", "24", false},
      {"DQIM<===>LoadFile<===>/a", "30", true},             // "/a\0/../etc/shadow" arrived as "/a"
      {"DQIM<===>Text<===>\xC3\xA9", "19", false},          // one unit
      {"DQIM<===>Text<===>\xF0\x9F\x98\x80", "20", false},  // a pair of units
      {"DQIM", "", true},
      {"DQIM", "4x", true},
      {"DQIM", "-4", true},
      {"DQIM", "99999999999999999999", true},
  };
  for (auto const& c : cases)
    EXPECT_EQ(WizardPageBridge::IsCutShort(c.received, c.declared), c.cutShort)
        << c.received << " / " << c.declared;
  EXPECT_EQ(WizardPageBridge::ArgumentErrorAnswer(), Literal("{\"_error\":\"2\"}"));
}

TEST(WizardPageBridgeTest, EveryViewHasAKeyOfItsOwnInItsScript) {
  std::string a = WizardPageBridge::NewKey(), b = WizardPageBridge::NewKey();
  // The key is 32 lowercase hex digits, so it can stand inside a quoted script string without
  // escaping.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  // Every occurrence of the placeholder is replaced, not just the first.
  EXPECT_EQ(WizardPageBridge::WithKey("var K = '@DQIM_PAGE_KEY@'; // @DQIM_PAGE_KEY@", "k1"),
            "var K = 'k1'; // k1");
  // The script that ships has the placeholder.
  std::string script = testsupport::ReadFile(std::string(VELTO_SOURCE_DIR) +
                                             "/app/bundle/SharedSupport/onFrameLoad.js");
  // Without the placeholder WithKey would have nothing to replace, and the page's script would
  // never receive its key.
  EXPECT_NE(script.find(WizardPageBridge::kKeyPlaceholder), std::string::npos);
}

// The opener is a program run with the address as one argument; as root it
// runs as the user who started the installer, or not at all.
TEST(WizardPageBridgeTest, TheBrowserOpensAsTheUserWhoStartedTheInstaller) {
  // The uid field is compared only where switchUser is true; in the other cases its 0 is a filler.
  struct Case {
    char const* name;
    std::string uri;
    uid_t euid;
    std::map<std::string, std::string> environment;
    bool launch;
    bool switchUser;
    uid_t uid;
  } const cases[] = {
      {"a user opens it as himself", "https://127.0.0.1/x", 1000, {}, true, false, 0},
      {"root opens it as the sudo user",
       "http://127.0.0.1/x",
       0,
       {{"SUDO_UID", "1000"}},
       true,
       true,
       1000},
      {"or as the pkexec user",
       "http://127.0.0.1/x",
       0,
       {{"PKEXEC_UID", "1001"}},
       true,
       true,
       1001},
      {"root alone opens nothing", "http://127.0.0.1/x", 0, {}, false, false, 0},
      {"a root sudo user is no user",
       "http://127.0.0.1/x",
       0,
       {{"SUDO_UID", "0"}},
       false,
       false,
       0},
      {"nor a made-up one",
       "http://127.0.0.1/x",
       0,
       {{"SUDO_UID", "1000; rm -rf /"}},
       false,
       false,
       0},
      {"an unknown user", "http://127.0.0.1/x", 0, {{"SUDO_UID", "4242"}}, false, false, 0},
      {"a file address", "file:///etc/shadow", 1000, {}, false, false, 0},
      {"a command in the address", "http://127.0.0.1/$(id) x", 1000, {}, false, false, 0},
      {"a line break", "http://127.0.0.1/\nx", 1000, {}, false, false, 0},
      {"an option", "-h", 1000, {}, false, false, 0},
  };
  // This lookup replaces the system's user database, so the cases do not depend on the machine's
  // accounts. It knows only 1000 and 1001, which makes 4242 the unknown user. The group is the uid
  // plus 5, so a plan that mixed up the two numbers would fail.
  auto users = [](uid_t uid, std::string& name, gid_t& gid, std::string& home) {
    if (uid != 1000 && uid != 1001) return false;
    name = "";  // no group list to read
    gid = uid + 5;
    home = "/home/u" + std::to_string(uid);
    return true;
  };
  for (auto const& c : cases) {
    // Like getenv, this gives null for a variable that is not set. The pointer refers to the
    // case's own map, which outlives the call.
    auto environment = [&](char const* name) -> char const* {
      auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    // PlanLaunch only decides and starts nothing, so the root cases run under any account.
    WizardBrowserLauncher::Plan plan =
        WizardBrowserLauncher::PlanLaunch(c.uri, c.euid, environment, users);
    EXPECT_EQ(plan.launch, c.launch) << c.name;
    EXPECT_EQ(plan.switchUser, c.switchUser) << c.name;
    // A refused launch must give a reason; its other fields are not checked.
    if (!c.launch) {
      EXPECT_FALSE(plan.refusal.empty()) << c.name;
      continue;
    }
    // The address is a single element of the argument list, exactly as given.
    EXPECT_EQ(plan.argv, (std::vector<std::string>{"xdg-open", c.uri})) << c.name;
    if (c.switchUser) {
      EXPECT_EQ(plan.uid, c.uid) << c.name;
      EXPECT_EQ(plan.gid, c.uid + 5) << c.name;
      // For uid 1000 the plan must hold group 1005 and no other, so none of root's groups is
      // carried over.
      EXPECT_EQ(plan.groups, (std::vector<gid_t>{c.uid + 5})) << c.name;
      EXPECT_NE(std::find(plan.environment.begin(), plan.environment.end(),
                          "HOME=/home/u" + std::to_string(c.uid)),
                plan.environment.end())
          << c.name;
    }
  }
}

// The opener really runs as the user and gets the address as one argument:
// a stand-in opener on the path writes down who it is and what it got.
TEST(WizardPageBridgeTest, TheOpenerRunsAsTheUserWithTheAddressAsData) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  testsupport::TempDir dir;
  // The opener runs as another user and writes its output next to itself, so that user needs
  // access to the folder.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  std::string const opener = dir.Path() + "/xdg-open";
  // The first line written is the uid, a colon and the group numbers; the second is the first
  // argument alone, so an address split into several arguments would show up shortened.
  testsupport::WriteFile(
      opener, "#!/bin/sh\nprintf '%s\\n%s\\n' \"$(id -u):$(id -G)\" \"$1\" > \"$0.out\"\n");
  std::filesystem::permissions(opener, std::filesystem::perms::all);
  struct Environment {
    std::string name;
    std::optional<std::string> before;
    Environment(std::string n, std::string const& value) : name(std::move(n)) {
      if (char const* old = std::getenv(name.c_str())) before = old;
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~Environment() {
      if (before)
        ::setenv(name.c_str(), before->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  } path("PATH", dir.Path() + ":/usr/bin:/bin"), user("SUDO_UID", "65534");

  // A shell given this text would run touch and create the file pwned; passed as plain data it
  // creates nothing, which is checked below.
  std::string const address = "http://127.0.0.1/x;touch$IFS" + dir.Path() + "/pwned;`id`";
  ASSERT_TRUE(WizardBrowserLauncher::Open(address, nullptr));
  std::string const out = opener + ".out";
  // Open does not hand back the opener's result, so the test waits for the output file, up to 100
  // times 50 ms.
  for (int i = 0; i < 100 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The shell creates the file before printf fills it, so its existence alone does not mean that
  // the text is there.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string const seen = testsupport::ReadFile(out);
  EXPECT_EQ(seen.substr(0, seen.find('\n')).substr(0, 6), "65534:") << seen;
  // The groups stand between the colon at index 5 and the line's end, separated by spaces:
  // "65534:65534" leaves "65534".
  std::istringstream groups(seen.substr(6, seen.find('\n') - 6));
  for (std::string group; groups >> group;) EXPECT_NE(group, "0") << "root's group kept: " << seen;
  // The line breaks on both sides make this match only if the whole address arrived as one
  // argument.
  EXPECT_NE(seen.find("\n" + address + "\n"), std::string::npos) << seen;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/pwned"));

  // A page the installer wrote goes the same way, as a file address.
  std::filesystem::remove(out);
  std::string const page = dir.Path() + "/errors.html";
  testsupport::WriteFile(page, "<p>errors</p>");
  ASSERT_TRUE(WizardBrowserLauncher::OpenLocalFile(page, nullptr));
  // The first run's output was removed above, so only the second opener can end this wait.
  for (int i = 0; i < 100 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(testsupport::ReadFile(out).substr(0, 6), "65534:");
  EXPECT_NE(testsupport::ReadFile(out).find("\nfile://" + page + "\n"), std::string::npos)
      << testsupport::ReadFile(out);
  // A folder is refused although it exists, and so is a relative path, even though a file of that
  // name lies in the test's folder.
  EXPECT_FALSE(WizardBrowserLauncher::OpenLocalFile(dir.Path(), nullptr));
  EXPECT_FALSE(WizardBrowserLauncher::OpenLocalFile("errors.html", nullptr));

  // Without a user to run it as, root opens nothing.
  ::unsetenv("SUDO_UID");
  // The old output must go first, or the last check would find it and fail.
  std::filesystem::remove(out);
  EXPECT_FALSE(WizardBrowserLauncher::Open("http://127.0.0.1/y", nullptr));
  // A file that should not appear cannot be waited for, so an opener started by mistake gets a
  // fixed time to write it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
