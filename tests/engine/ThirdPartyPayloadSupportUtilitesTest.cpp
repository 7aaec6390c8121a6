/*
 * Pins down how the third party parts of a proxy file become the values that an install, repair or
 * removal works with, and how a package's exit code is judged. Proxies are written to a temporary
 * folder or taken from the sample medium, loaded by the real data store, and their scripts run
 * through the fixture's composed engine. Output arguments are filled with stale values before a
 * call, so the tables show whether a method overwrites, clears or keeps them. The exit code tests
 * need neither store nor engine. The last test chains the methods, passing the type and ranges it
 * has read on to the exit code check.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "InstallerComposition.h"
#include "engine/InstallerEngine.h"
#include "engine/ThirdPartyPayloadSupportUtilites.h"
#include "foundation/FileSystemPath.h"
#include "payload/ProxyFileDataStore.h"
#include "payload/ThirdPartyComponent.h"
#include "support/TestSystemRoot.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;
using Ranges = ThirdPartyPayloadSupportUtilites::SuccessRanges;
using Store = std::shared_ptr<PayloadProxy::ProxyFileDataStore>;

// VELTO_FIXTURES_DIR is a macro that the build has to define as a string. Paths are appended
// directly, so they must begin with a slash.
const std::string kFixtures = VELTO_FIXTURES_DIR;

// Builds a single ProductInfo entry without the surrounding Satisfies element, so that a test can
// put several in a chosen order. The texts are inserted unescaped.
std::string Satisfies(const std::string& family, const std::string& name = "Some Product") {
  return "<ProductInfo><Family>" + family + "</Family><ProductName>" + name +
         "</ProductName><ProductVersion>1.0</ProductVersion></ProductInfo>";
}

// GoogleTest builds a new fixture for each test, so the folder, the engine and the file counter
// are not shared between tests.
class ThirdPartyPayloadSupportUtilitesTest : public testing::Test {
 protected:
  // A proxy file with `body` under its root, loaded.
  Store Proxy(const std::string& body) {
    // The counter gives each proxy a file of its own (p0.proxy.xml, p1.proxy.xml and so on), so a
    // table can load many in one test without overwriting an earlier one.
    std::string path = dir_.Path() + "/p" + std::to_string(count_++) + ".proxy.xml";
    WriteFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PayloadInfo version=\"1.0\">" +
                        body + "</PayloadInfo>\n");
    auto store = std::make_shared<PayloadProxy::ProxyFileDataStore>();
    // A body that does not load is reported with its text, but the store is still returned and the
    // test goes on.
    EXPECT_TRUE(store->Load(path)) << body;
    return store;
  }
  // Puts the NonVeltoPayload family first, which is what marks a payload as third party, and wraps
  // `component` in its section. WithMetadata builds on this, and this builds on Proxy.
  Store ThirdParty(const std::string& component) {
    return Proxy("<Satisfies>" + Satisfies("NonVeltoPayload") +
                 "</Satisfies><ThirdPartyComponent>" + component + "</ThirdPartyComponent>");
  }
  Store WithMetadata(const std::string& metadata) {
    return ThirdParty("<Metadata>" + metadata + "</Metadata>");
  }
  // Loads an existing file in place, without the wrapping that Proxy adds.
  Store FromFile(const std::string& path) {
    auto store = std::make_shared<PayloadProxy::ProxyFileDataStore>();
    EXPECT_TRUE(store->Load(path)) << path;
    return store;
  }

  // Members are initialized in the order of declaration: engine_ is built from this folder's path,
  // so dir_ has to stay above it.
  TempDir dir_;
  InstallerEngine engine_{FileSystemPath(dir_.Path())};
  // The comma expression runs Compose while the fixture is being constructed, so the engine is
  // ready before a test body starts. The value true serves only to initialize the member, which
  // must stay below engine_.
  bool composed_ = (InstallerComposition::Compose(engine_), true);
  int count_ = 0;
};

TEST_F(ThirdPartyPayloadSupportUtilitesTest,
       TellsThirdPartyPayloadsFromNativeOnesByTheFirstFamily) {
  // `answer` tells whether there was a first entry to look at, `thirdParty` whether its family is
  // exactly NonVeltoPayload. An entry without a family therefore answers true with the flag false,
  // while a proxy without entries answers false.
  struct Case {
    const char* name;
    std::string body;
    bool answer;
    bool thirdParty;
  } cases[] = {
      {"third party", "<Satisfies>" + Satisfies("NonVeltoPayload") + "</Satisfies>", true, true},
      {"native", "<Satisfies>" + Satisfies("Velto Studio") + "</Satisfies>", true, false},
      {"only the first entry counts (native first)",
       "<Satisfies>" + Satisfies("Velto Studio") + Satisfies("NonVeltoPayload") + "</Satisfies>",
       true, false},
      {"only the first entry counts (third party first)",
       "<Satisfies>" + Satisfies("NonVeltoPayload") + Satisfies("Velto Studio") + "</Satisfies>",
       true, true},
      {"family compared exactly", "<Satisfies>" + Satisfies("nonveltopayload") + "</Satisfies>",
       true, false},
      {"the family alone decides, product name or not",
       "<Satisfies><ProductInfo><Family>NonVeltoPayload</Family></ProductInfo></Satisfies>", true,
       true},
      {"entry without family", "<Satisfies><ProductInfo/></Satisfies>", true, false},
      {"no Satisfies element", "<Languages><Language>en_US</Language></Languages>", false, false},
      {"Satisfies without entries", "<Satisfies><Other/></Satisfies>", false, false},
  };
  for (const auto& c : cases) {
    Store store = Proxy(c.body);
    bool flag = !c.thirdParty;  // shows that the flag is always written
    EXPECT_EQ(ThirdPartyPayloadSupportUtilites::IsThirdPartyPayload(store, flag), c.answer)
        << c.name;
    EXPECT_EQ(flag, c.thirdParty) << c.name;
  }

  // A null store is answered with false, and the flag is cleared even though it came in as true.
  Store none;
  bool flag = true;
  EXPECT_FALSE(ThirdPartyPayloadSupportUtilites::IsThirdPartyPayload(none, flag));
  EXPECT_FALSE(flag);
}

TEST_F(ThirdPartyPayloadSupportUtilitesTest, TellsTheSampleMediumsPayloadsApart) {
  struct Case {
    const char* file;
    bool thirdParty;
  } cases[] = {
      {"/medium/payloads/LegacyConverter/LegacyConverter.proxy.xml", true},
      {"/medium/payloads/SampleStudio/SampleStudio.proxy.xml", false},
      {"/medium/payloads/SampleFonts/SampleFonts.boot.xml", false},
  };
  for (const auto& c : cases) {
    Store store = FromFile(kFixtures + c.file);
    // Starting from the opposite of the expected value makes a call that leaves the flag alone
    // fail the check.
    bool flag = !c.thirdParty;
    EXPECT_TRUE(ThirdPartyPayloadSupportUtilites::IsThirdPartyPayload(store, flag)) << c.file;
    EXPECT_EQ(flag, c.thirdParty) << c.file;
  }
}

TEST_F(ThirdPartyPayloadSupportUtilitesTest, ReadsThePackageType) {
  // The type is not checked against a list here, so "msi" is read as readily as "cfmApplication";
  // the operations decide what they support. An empty and a missing element are treated alike.
  struct Case {
    const char* name;
    std::string metadata;
    bool answer;
    std::string type;
  } cases[] = {
      {"cfm application", "<Type>cfmApplication</Type>", true, "cfmApplication"},
      {"older generation", "<Type>nolt1</Type>", true, "nolt1"},
      {"any other text is read as it is", "<Type>msi</Type>", true, "msi"},
      {"empty", "<Type></Type>", false, ""},
      {"missing", "<Name>pkg</Name>", false, ""},
  };
  for (const auto& c : cases) {
    Store store = WithMetadata(c.metadata);
    PayloadProxy::ThirdPartyComponent component = store->ThirdPartyComponentData();
    // On failure the output is emptied, not kept, so a caller cannot go on with the type of an
    // earlier package.
    std::string type = "stale";
    EXPECT_EQ(ThirdPartyPayloadSupportUtilites::GetPackageType(component, type), c.answer)
        << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
}

TEST_F(ThirdPartyPayloadSupportUtilitesTest, TakesThePackageNameFromNameOrItsScript) {
  // A filled Name wins and NameScript is the fallback. The script's last value becomes the name:
  // with v set to '3.1' the expression gives "Converter 3.1.app", and 40 + 2 gives "42". A script
  // that fails, has no value or yields empty text counts as no name, and the output is cleared.
  struct Case {
    const char* name;
    std::string metadata;
    bool answer;
    std::string packageName;
  } cases[] = {
      {"name", "<Name>Setup.app</Name>", true, "Setup.app"},
      {"name wins over script", "<Name>Setup.app</Name><NameScript>'Other.app'</NameScript>", true,
       "Setup.app"},
      {"script when the name is empty",
       "<Name></Name><NameScript>var v = '3.1'; 'Converter ' + v + '.app'</NameScript>", true,
       "Converter 3.1.app"},
      {"script's number as text", "<NameScript>40 + 2</NameScript>", true, "42"},
      {"non-ASCII name from a script", "<NameScript>'Gr\xC3\xBC\xC3\x9F.app'</NameScript>", true,
       "Gr\xC3\xBC\xC3\x9F.app"},
      {"neither", "<Type>cfmApplication</Type>", false, ""},
      {"empty script", "<NameScript></NameScript>", false, ""},
      {"script error", "<NameScript>this is not a script</NameScript>", false, ""},
      {"script that throws", "<NameScript>throw new Error('no name')</NameScript>", false, ""},
      {"script without a value", "<NameScript>undefined</NameScript>", false, ""},
      {"script with an empty text", "<NameScript>''</NameScript>", false, ""},
  };
  for (const auto& c : cases) {
    Store store = WithMetadata(c.metadata);
    PayloadProxy::ThirdPartyComponent component = store->ThirdPartyComponentData();
    std::string packageName = "stale";
    // The engine is passed along because NameScript has to be evaluated; a name taken from Name
    // does not depend on a script.
    EXPECT_EQ(ThirdPartyPayloadSupportUtilites::GetPackageName(component, &engine_, packageName),
              c.answer)
        << c.name;
    EXPECT_EQ(packageName, c.packageName) << c.name;
  }
}

// The name is joined to the payload's folder to find the package: it must not
// lead anywhere else.
TEST_F(ThirdPartyPayloadSupportUtilitesTest, RefusesPackageNamesThatAreNotOneFileName) {
  // Most of these contain a slash, which already makes them more than one file name. "." and ".."
  // have none but stand for folders, so they need a check of their own.
  const char* names[] = {"../Escape.app",           "..",         ".",     "Sub/Setup.app",
                         "/Applications/Setup.app", "Setup.app/", "a/../b"};
  for (const char* unsafe : names) {
    // Each name is tried as plain text and as a script's result, since both ways must end in the
    // same check.
    for (const std::string& metadata : {"<Name>" + std::string(unsafe) + "</Name>",
                                        "<NameScript>'" + std::string(unsafe) + "'</NameScript>"}) {
      Store store = WithMetadata(metadata);
      PayloadProxy::ThirdPartyComponent component = store->ThirdPartyComponentData();
      std::string packageName = "stale";
      EXPECT_FALSE(
          ThirdPartyPayloadSupportUtilites::GetPackageName(component, &engine_, packageName))
          << metadata;
      EXPECT_EQ(packageName, "") << metadata;
    }
  }
  // A NUL would cut the file name short where the system meets C strings.
  Store store = WithMetadata("<NameScript>'Setup' + String.fromCharCode(0) + '.app'</NameScript>");
  // XML text cannot contain a NUL character, so a script is the only way for one to get into the
  // name.
  PayloadProxy::ThirdPartyComponent component = store->ThirdPartyComponentData();
  std::string packageName;
  EXPECT_FALSE(ThirdPartyPayloadSupportUtilites::GetPackageName(component, &engine_, packageName));
  // Dots inside a name are fine.
  store = WithMetadata("<Name>..Setup..app</Name>");
  // The component has to be read again from the new store; the one above still describes the
  // earlier proxy.
  component = store->ThirdPartyComponentData();
  // A check that merely searched for ".." would refuse this name, although it has no separator and
  // is not ".." itself.
  EXPECT_TRUE(ThirdPartyPayloadSupportUtilites::GetPackageName(component, &engine_, packageName));
  EXPECT_EQ(packageName, "..Setup..app");
}

TEST_F(ThirdPartyPayloadSupportUtilitesTest, RunsEachScriptInAFreshEngineWithDataMethodsOnly) {
  // The answer tells whether the script ran, not whether it gave a value: `var x = 1;` answers
  // true and leaves the result as it was. A null, by contrast, arrives as the text "null". The
  // `typeof InstallPayload` row yields the string "undefined", which is a real value and is
  // stored.
  struct Case {
    const char* name;
    std::string script;
    bool answer;
    std::string result;  // "stale" when the result is left alone
  } cases[] = {
      {"string", "'abc'", true, "abc"},
      {"integer", "6 * 7", true, "42"},
      {"fraction", "5 / 2", true, "2.5"},
      {"negative", "-3", true, "-3"},
      {"boolean", "1 == 1", true, "true"},
      {"null", "null", true, "null"},
      {"undefined leaves the result", "var x = 1;", true, "stale"},
      {"function call", "(function () { return 'in' + 'side'; })()", true, "inside"},
      {"non-ASCII text", "'\xC3\xA9t\xC3\xA9 \xE2\x82\xAC'", true,
       "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
      {"syntax error", "'unclosed", false, "stale"},
      {"thrown error", "throw 'nope'", false, "stale"},
      {"state-changing methods are not published", "typeof InstallPayload", true, "undefined"},
      {"empty script", "", false, "stale"},
  };
  for (const auto& c : cases) {
    std::string result = "stale";
    EXPECT_EQ(ThirdPartyPayloadSupportUtilites::RunThirdPartyScript(&engine_, c.script, result),
              c.answer)
        << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }

  std::string result;
  // Assigning without var creates a global variable. If the two calls shared one script engine,
  // the second would see it and return "number".
  ASSERT_TRUE(ThirdPartyPayloadSupportUtilites::RunThirdPartyScript(&engine_, "leftover = 1; 'set'",
                                                                    result));
  ASSERT_TRUE(
      ThirdPartyPayloadSupportUtilites::RunThirdPartyScript(&engine_, "typeof leftover", result));
  EXPECT_EQ(result, "undefined");

  result = "stale";
  // Without an engine the call answers false and leaves the result alone, as it does for a script
  // that fails.
  EXPECT_FALSE(ThirdPartyPayloadSupportUtilites::RunThirdPartyScript(nullptr, "'x'", result));
  EXPECT_EQ(result, "stale");
}

TEST_F(ThirdPartyPayloadSupportUtilitesTest, TellsTheInstalledStateFromItsScript) {
  // A missing or empty script means not installed. An integer, also one given as text, sets the
  // state to whether it differs from zero, so -1 means installed. Any other value keeps what the
  // caller passed in and still answers true. Only a script that fails answers false, and it keeps
  // the caller's value too.
  struct Case {
    const char* name;
    std::string metadata;
    bool answer;
    bool before;
    bool after;
  } cases[] = {
      {"no script", "<Name>pkg</Name>", true, true, false},
      {"empty script", "<IsInstalledScript></IsInstalledScript>", true, true, false},
      {"one", "<IsInstalledScript>1</IsInstalledScript>", true, false, true},
      {"zero", "<IsInstalledScript>0</IsInstalledScript>", true, true, false},
      {"any other integer", "<IsInstalledScript>3 + 4</IsInstalledScript>", true, false, true},
      {"negative integer", "<IsInstalledScript>-1</IsInstalledScript>", true, false, true},
      {"integer text", "<IsInstalledScript>'1'</IsInstalledScript>", true, false, true},
      {"boolean true is no integer", "<IsInstalledScript>true</IsInstalledScript>", true, false,
       false},
      {"boolean true keeps installed", "<IsInstalledScript>true</IsInstalledScript>", true, true,
       true},
      {"fraction is no integer", "<IsInstalledScript>0.5</IsInstalledScript>", true, true, true},
      {"word", "<IsInstalledScript>'yes'</IsInstalledScript>", true, false, false},
      {"empty text", "<IsInstalledScript>''</IsInstalledScript>", true, true, true},
      {"no value", "<IsInstalledScript>var probe = 0;</IsInstalledScript>", true, true, true},
      {"script error", "<IsInstalledScript>1 +</IsInstalledScript>", false, true, true},
      {"script error keeps not installed", "<IsInstalledScript>1 +</IsInstalledScript>", false,
       false, false},
  };
  for (const auto& c : cases) {
    Store store = WithMetadata(c.metadata);
    PayloadProxy::ThirdPartyComponent component = store->ThirdPartyComponentData();
    // The start value matters for the rows that keep it. Boolean true is run from both false and
    // true, because a single row could not tell keeping the state from setting it.
    bool installed = c.before;
    EXPECT_EQ(
        ThirdPartyPayloadSupportUtilites::RunIsInstalledScript(component, &engine_, installed),
        c.answer)
        << c.name;
    EXPECT_EQ(installed, c.after) << c.name;
  }
}

TEST_F(ThirdPartyPayloadSupportUtilitesTest, ReadsTheArgumentsOfEachAction) {
  // The Install list names "mode" twice and has one argument without a name. The first "mode"
  // wins, giving "silent", and the nameless argument is dropped. Each action has different
  // contents, so reading the wrong list would show.
  const std::string lists =
      "<Install><Argument name=\"mode\">silent</Argument><Argument name=\"log\">a.log</Argument>"
      "<Argument name=\"mode\">second</Argument><Argument>no name</Argument></Install>"
      "<Repair><Argument name=\"fix\">all</Argument></Repair>"
      "<Uninstall><Argument name=\"mode\">remove</Argument></Uninstall>";
  using Map = std::map<std::string, std::string>;
  // Absent attributes leave the defaults, an empty prefix and a delimiter of one space. An
  // attribute that is present but empty replaces its default, so the delimiter becomes "" and not
  // " ". An action value without a list still gets prefix and delimiter, with no arguments.
  struct Case {
    const char* name;
    std::string component;
    PayloadOperationConstants::InstallAction action;
    std::string prefix;
    std::string delimiter;
    Map arguments;
  } cases[] = {
      {"install", "<Arguments prefix=\"--\" delimiter=\"=\">" + lists + "</Arguments>",
       PayloadOperationConstants::kActionInstall, "--", "=",
       Map{{"log", "a.log"}, {"mode", "silent"}}},
      {"repair", "<Arguments prefix=\"-\" delimiter=\":\">" + lists + "</Arguments>",
       PayloadOperationConstants::kActionRepair, "-", ":", Map{{"fix", "all"}}},
      {"remove", "<Arguments>" + lists + "</Arguments>", PayloadOperationConstants::kActionRemove,
       "", " ", Map{{"mode", "remove"}}},
      {"no Arguments element", "<Metadata/>", PayloadOperationConstants::kActionInstall, "", " ",
       Map{}},
      {"present but empty attributes replace the defaults",
       "<Arguments prefix=\"\" delimiter=\"\">" + lists + "</Arguments>",
       PayloadOperationConstants::kActionRepair, "", "", Map{{"fix", "all"}}},
      {"only a prefix", "<Arguments prefix=\"/\"/>", PayloadOperationConstants::kActionInstall, "/",
       " ", Map{}},
      {"an action without a list",
       "<Arguments prefix=\"--\" delimiter=\"=\">" + lists + "</Arguments>",
       static_cast<PayloadOperationConstants::InstallAction>(3), "--", "=", Map{}},
  };
  for (const auto& c : cases) {
    Store store = ThirdParty(c.component);
    PayloadProxy::ThirdPartyComponent component = store->ThirdPartyComponentData();
    std::string prefix = "stale", delimiter = "stale";
    // The map is replaced, not added to: the stale entry must be gone even when the proxy has no
    // arguments.
    Map arguments{{"stale", "1"}};
    EXPECT_TRUE(ThirdPartyPayloadSupportUtilites::GetOperationArguments(component, c.action, prefix,
                                                                        delimiter, arguments))
        << c.name;
    EXPECT_EQ(prefix, c.prefix) << c.name;
    EXPECT_EQ(delimiter, c.delimiter) << c.name;
    EXPECT_EQ(arguments, c.arguments) << c.name;
  }
}

TEST_F(ThirdPartyPayloadSupportUtilitesTest, ReadsTheSuccessRangesOfEachAction) {
  // Writes all three lists, empty ones included, so that a row can put a different range under
  // another action and show that it is not picked up.
  auto codes = [](const std::string& install, const std::string& repair = "",
                  const std::string& uninstall = "") {
    return "<SuccessCodes><Install>" + install + "</Install><Repair>" + repair +
           "</Repair><Uninstall>" + uninstall + "</Uninstall></SuccessCodes>";
  };
  // The bounds are taken as text so that rows can also write values that are no number or do not
  // fit.
  auto range = [](const std::string& lower, const std::string& upper) {
    return "<Range lowerBound=\"" + lower + "\" upperBound=\"" + upper + "\"/>";
  };
  // The value -1 seen as an unsigned 32-bit number, 4294967295.
  const unsigned long kAll = 0xFFFFFFFFul;
  // Bounds are compared as signed numbers but handed out as unsigned 32-bit values: -1 to 5 is
  // accepted and becomes {4294967295, 5}, while 5 to -1 is refused. One inverted range discards
  // the valid ones before it and answers false. A bound that cannot be read counts as 0, so 1 to
  // 4294967296 turns into 1 to 0, which is inverted.
  struct Case {
    const char* name;
    std::string component;
    PayloadOperationConstants::InstallAction action;
    bool answer;
    Ranges ranges;
  } cases[] = {
      {"install, document order", codes(range("2", "3") + range("0", "0"), range("9", "9")),
       PayloadOperationConstants::kActionInstall, true, Ranges{{2, 3}, {0, 0}}},
      {"repair", codes(range("2", "3"), range("9", "10")), PayloadOperationConstants::kActionRepair,
       true, Ranges{{9, 10}}},
      {"remove", codes(range("2", "3"), "", range("0", "1")),
       PayloadOperationConstants::kActionRemove, true, Ranges{{0, 1}}},
      {"no ranges", codes(""), PayloadOperationConstants::kActionInstall, true, Ranges{}},
      {"no SuccessCodes element", "<Metadata/>", PayloadOperationConstants::kActionRepair, true,
       Ranges{}},
      {"lower above upper empties the list", codes(range("0", "0") + range("5", "3")),
       PayloadOperationConstants::kActionInstall, false, Ranges{}},
      {"negative bounds kept as 32-bit values", codes(range("-1", "5")),
       PayloadOperationConstants::kActionInstall, true, Ranges{{kAll, 5}}},
      {"the whole negative half", codes(range("-2147483648", "-1")),
       PayloadOperationConstants::kActionInstall, true, Ranges{{0x80000000ul, kAll}}},
      {"bounds compared signed: 5 above -1", codes(range("5", "-1")),
       PayloadOperationConstants::kActionInstall, false, Ranges{}},
      {"largest signed bound", codes(range("0", "2147483647")),
       PayloadOperationConstants::kActionInstall, true, Ranges{{0, 0x7FFFFFFFul}}},
      {"missing lower bound reads 0", codes("<Range upperBound=\"4\"/>"),
       PayloadOperationConstants::kActionInstall, true, Ranges{{0, 4}}},
      {"unreadable upper bound reads 0", codes(range("0", "four")),
       PayloadOperationConstants::kActionInstall, true, Ranges{{0, 0}}},
      {"bound beyond 32 bits reads 0", codes(range("1", "4294967296")),
       PayloadOperationConstants::kActionInstall, false, Ranges{}},
      {"an action without a list", codes(range("1", "2")),
       static_cast<PayloadOperationConstants::InstallAction>(7), true, Ranges{}},
  };
  for (const auto& c : cases) {
    Store store = ThirdParty(c.component);
    PayloadProxy::ThirdPartyComponent component = store->ThirdPartyComponentData();
    // Filled beforehand to show that the list is replaced rather than appended to, and that it is
    // emptied when the proxy has no ranges.
    Ranges ranges{{100, 200}};
    EXPECT_EQ(
        ThirdPartyPayloadSupportUtilites::GetOperationSuccessRanges(component, c.action, ranges),
        c.answer)
        << c.name;
    EXPECT_EQ(ranges, c.ranges) << c.name;
  }
}

TEST(ThirdPartyExitCodeTest, JudgesExitCodesAgainstTheSuccessRanges) {
  const unsigned long k2p31 = 0x80000000ul;
  const unsigned long kAll = 0xFFFFFFFFul;
  // Both bounds are included, and 1 falls into the gap between the ranges.
  const Ranges sample{{0, 0}, {2, 3}};
  // Codes are compared as unsigned 32-bit numbers. A range {4294967295, 5} therefore accepts
  // nothing, since no code is at least the first and at most the second. Where unsigned long has
  // 64 bits, -1 arrives as 2^64 - 1 and still has to match 4294967295, so only the low 32 bits
  // count. Code 71 passes without ranges here; the launcher's failure is told apart in the install
  // operation, not in this method.
  struct Case {
    const char* name;
    unsigned long exitCode;
    Ranges ranges;
    bool answer;
  } cases[] = {
      {"0 in the first range", 0, sample, true},
      {"1 between the ranges", 1, sample, false},
      {"2 lower bound", 2, sample, true},
      {"3 upper bound", 3, sample, true},
      {"4 above every range", 4, sample, false},
      {"no ranges: anything goes", 71, Ranges{}, true},
      {"no ranges: even the top", kAll, Ranges{}, true},
      {"lower bound -1 accepts no small code", 5, Ranges{{kAll, 5}}, false},
      {"lower bound -1 accepts not even 0", 0, Ranges{{kAll, 5}}, false},
      {"2^31 above the signed range", k2p31, Ranges{{0, 0x7FFFFFFFul}}, false},
      {"2^31 - 1 at its top", 0x7FFFFFFFul, Ranges{{0, 0x7FFFFFFFul}}, true},
      {"2^31 in the negative half", k2p31, Ranges{{k2p31, kAll}}, true},
      {"2^32 - 1 in the negative half", kAll, Ranges{{k2p31, kAll}}, true},
      {"0 outside the negative half", 0, Ranges{{k2p31, kAll}}, false},
      {"an int -1 that reached an unsigned long", static_cast<unsigned long>(-1L),
       Ranges{{kAll, kAll}}, true},
      {"unsigned, not signed: 3000000000 is not below 0", 3000000000ul, Ranges{{0, 10}}, false},
      {"second range matches", 250, Ranges{{0, 0}, {200, 300}}, true},
  };
  const std::map<std::string, std::string> properties{{"payloadPath", "/x"}};
  for (const auto& c : cases) {
    unsigned long exitCode = c.exitCode;
    // A start value other than 0 shows that the result is written. It becomes 0 for accepted and
    // refused codes alike, so for this type a caller must go by the returned answer.
    auto result = static_cast<PayloadOperationConstants::OperationResult>(5);
    EXPECT_EQ(ThirdPartyPayloadSupportUtilites::InterpretThirdPartyExitCode(
                  exitCode, c.ranges, "cfmApplication", properties, result),
              c.answer)
        << c.name;
    EXPECT_EQ(static_cast<int>(result), 0) << c.name;
    // The code is passed as a variable and must come back unchanged, so that it can still be
    // logged or used after the call.
    EXPECT_EQ(exitCode, c.exitCode) << c.name;
  }
}

TEST(ThirdPartyExitCodeTest, OlderGenerationCodesAreOperationResults) {
  // This range contains none of the codes 0 to 7, so accepting them shows that ranges play no part
  // for nolt1.
  const Ranges ignored{{100, 100}};
  for (unsigned long code = 0; code <= 7; ++code) {
    unsigned long exitCode = code;
    auto result = static_cast<PayloadOperationConstants::OperationResult>(0);
    EXPECT_TRUE(ThirdPartyPayloadSupportUtilites::InterpretThirdPartyExitCode(exitCode, ignored,
                                                                              "nolt1", {}, result))
        << code;
    // For nolt1 the exit code itself becomes the operation result, so the package can report more
    // than success or failure.
    EXPECT_EQ(static_cast<unsigned long>(result), code);
  }
  // 8 is the first value past the accepted ones. An empty range list accepts any code for
  // cfmApplication, but it does not help here.
  for (unsigned long code : {8ul, 71ul, 0xFFFFFFFFul}) {
    unsigned long exitCode = code;
    // Starts at 6 to show that a refused code resets the result to 0. The result alone would then
    // look like that of exit code 0, so the answer has to be checked first.
    auto result = static_cast<PayloadOperationConstants::OperationResult>(6);
    EXPECT_FALSE(ThirdPartyPayloadSupportUtilites::InterpretThirdPartyExitCode(exitCode, Ranges{},
                                                                               "nolt1", {}, result))
        << code;
    EXPECT_EQ(static_cast<int>(result), 0) << code;
  }
}

// The sample medium's third party payload, read the way its install reads it.
TEST_F(ThirdPartyPayloadSupportUtilitesTest, ReadsTheSampleMediumsThirdPartySection) {
  Store store = FromFile(kFixtures + "/medium/payloads/LegacyConverter/LegacyConverter.proxy.xml");
  PayloadProxy::ThirdPartyComponent component = store->ThirdPartyComponentData();

  std::string name, type;
  EXPECT_TRUE(ThirdPartyPayloadSupportUtilites::GetPackageName(component, &engine_, name));
  EXPECT_EQ(name, "legacy-converter-setup.sh");
  EXPECT_TRUE(ThirdPartyPayloadSupportUtilites::GetPackageType(component, type));
  EXPECT_EQ(type, "cfmApplication");

  // Starts as true, so the false below comes from evaluating the proxy and not from the initial
  // value.
  bool installed = true;
  EXPECT_TRUE(
      ThirdPartyPayloadSupportUtilites::RunIsInstalledScript(component, &engine_, installed));
  EXPECT_FALSE(installed);

  std::string prefix, delimiter;
  std::map<std::string, std::string> arguments;
  ThirdPartyPayloadSupportUtilites::GetOperationArguments(
      component, PayloadOperationConstants::kActionInstall, prefix, delimiter, arguments);
  EXPECT_EQ(prefix, "--");
  EXPECT_EQ(delimiter, "=");
  // The map compares by key, so "log" comes before "mode" whatever their order in the proxy.
  EXPECT_EQ(arguments,
            (std::map<std::string, std::string>{{"log", "install.log"}, {"mode", "silent"}}));

  Ranges ranges;
  EXPECT_TRUE(ThirdPartyPayloadSupportUtilites::GetOperationSuccessRanges(
      component, PayloadOperationConstants::kActionInstall, ranges));
  EXPECT_EQ(ranges, (Ranges{{0, 0}, {2, 3}}));
  // With the ranges 0 to 0 and 2 to 3, these five codes cover both ranges, the gap at 1 and the
  // first code above at 4. The type read earlier is passed on and is cfmApplication, so the ranges
  // do decide.
  for (unsigned long code : {0ul, 1ul, 2ul, 3ul, 4ul}) {
    unsigned long exitCode = code;
    auto result = static_cast<PayloadOperationConstants::OperationResult>(0);
    EXPECT_EQ(ThirdPartyPayloadSupportUtilites::InterpretThirdPartyExitCode(exitCode, ranges, type,
                                                                            {}, result),
              code != 1 && code != 4)
        << code;
  }
}

}  // namespace
