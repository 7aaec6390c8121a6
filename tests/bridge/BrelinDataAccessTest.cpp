/*
 * Pins down the text that BrelinDataAccess returns to scripts and pages, so member order, escaping
 * and error numbers are part of the contract. A Publisher joins an installer engine on a medium to
 * a data access object: tests prepare the engine or the disk, send a method name and string
 * arguments through Call, and compare the returned object text. Failures come back as an object
 * with an "_error" member, while a refused call returns false instead. Tests share the folder at
 * platform::SystemRoot::Path() and the text of the test log, so they write their input files first
 * and compare log growth where it matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>

#include "bridge/BrelinDataAccess.h"
#include "bridge/DataAccessTestSupport.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallerEngine.h"
#include "foundation/FileSystemPath.h"
#include "foundation/LocalizationUtilities.h"
#include "payload/PayloadSessionManager.h"
#include "platform/SystemRoot.h"
#include "support/TestSystemRoot.h"

namespace {

using datatest::Args;
using datatest::Publisher;
using datatest::SampleMedium;
using Map = std::map<std::string, std::string>;

// These codes must match the payloads of the sample medium. Their text order also fixes the order
// of payloadMap in the session answer: "{5E" comes before "{6F", "{A1" and "{D4", which gives
// helper, studio, fonts, legacy. Changing a first digit means reordering the expected text.
const std::string kStudio = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
const std::string kFonts = "{A1E0B7C4-2D3F-4B59-8C61-7E9F0A1B2C3D}";
const std::string kLegacy = "{D4C3B2A1-0F9E-4D8C-B7A6-958473625140}";
const std::string kHelper = "{5E2B9C71-3A4D-4F68-B1C2-D3E4F5A6B7C8}";

// Replaces all occurrences from left to right. The text to find must not be empty, because an
// empty search matches at any position and the loop would not end.
std::string Replace(std::string text, std::string const& from, std::string const& to) {
  // The search resumes behind the inserted text, so a replacement that itself contains the
  // searched word is not expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(BrelinDataAccessTest, RefusesToBeBuiltWithoutAnEngine) {
  // The message is compared as well as the type, so a runtime_error thrown for some other reason
  // does not pass. FAIL leaves the test at once if the constructor returns normally.
  try {
    BrelinDataAccess publisher(nullptr, nullptr);
    FAIL() << "built without an engine";
  } catch (std::runtime_error const& error) {
    EXPECT_STREQ(error.what(), "InstallerEngine instance not provided to BrelinDataAccess ctor");
  }
  // An engine on an empty temporary folder is enough for construction, and the second argument may
  // be null. Only the engine is mandatory.
  testsupport::TempDir dir;
  InstallerEngine engine{FileSystemPath(dir.Path())};
  EXPECT_NO_THROW(BrelinDataAccess(&engine, nullptr));
}

// Scripts and pages reach methods by id as well as by name.
TEST(BrelinDataAccessTest, PublishesTheMethodTableInOrder) {
  // The position in this list is the published id: GetNOLTBuildInfo is 0, LoadFile is 5 and
  // GetApplicationInfoFromIdentifier is 22. A method inserted in the middle shifts the ids behind
  // it and breaks callers that use numbers, so the order here may not be tidied.
  const std::vector<std::string> names = {"GetNOLTBuildInfo",
                                          "GetDefaultProperties",
                                          "GetSessionData",
                                          "GetEULASForVeltoCode",
                                          "GetRunningApplications",
                                          "LoadFile",
                                          "GetSystemInfo",
                                          "GetCommandLineArguments",
                                          "GetFixedDriveInfo",
                                          "GetStreamsForVeltoCode",
                                          "GetVolumeStatisticsFromPath",
                                          "GetVUSK",
                                          "GetPathInformation",
                                          "GetDirectoryTokenMap",
                                          "GetUserInfo",
                                          "IsRestartNeeded",
                                          "GetStringsForLanguage",
                                          "IsPortForProtocolAvailable",
                                          "SetSessionInitialized",
                                          "GetPayloadPhysicalInstallState",
                                          "GetApplicationsForFileExtension",
                                          "GetApplicationInfo",
                                          "GetApplicationInfoFromIdentifier"};
  Publisher p(SampleMedium());
  std::map<std::string, unsigned int> expected;
  for (unsigned int id = 0; id < names.size(); ++id) expected[names[id]] = id;
  // Comparing whole maps catches an extra method as well as a missing or renumbered one.
  EXPECT_EQ(p.Data().GetAllMethods(), expected);
  std::string result;
  // Both routes must lead to the same method, so id 0 has to answer exactly what the name gives.
  // With 23 names the last id is 22, which makes 23 the first one that must be refused.
  ASSERT_TRUE(p.Data().InvokeMethodByID(0, {}, result));
  EXPECT_EQ(result, p.Call("GetNOLTBuildInfo"));
  EXPECT_FALSE(p.Data().InvokeMethodByID(23, {}, result));
}

// Every method checks its argument count before anything else.
TEST(BrelinDataAccessTest, WrongArgumentCountsGiveError1) {
  // Methods that take an exact number of arguments appear with too few and too many where both are
  // possible, as with LoadFile at 0 and 2. GetEULASForVeltoCode appears only without arguments,
  // because it accepts a third one and ignores it.
  const std::vector<std::pair<std::string, Args>> cases = {
      {"GetNOLTBuildInfo", {"x"}},
      {"GetDefaultProperties", {"x"}},
      {"GetSessionData", {"x"}},
      {"GetEULASForVeltoCode", {}},
      {"GetRunningApplications", {"x"}},
      {"LoadFile", {}},
      {"LoadFile", {"/a", "/b"}},
      {"GetSystemInfo", {"x"}},
      {"GetCommandLineArguments", {"x"}},
      {"GetFixedDriveInfo", {"x"}},
      {"GetStreamsForVeltoCode", {}},
      {"GetStreamsForVeltoCode", {kStudio, kStudio}},
      {"GetVolumeStatisticsFromPath", {}},
      {"GetPathInformation", {"/", "/"}},
      {"GetDirectoryTokenMap", {"x"}},
      {"GetUserInfo", {"x"}},
      {"IsRestartNeeded", {"x"}},
      {"GetStringsForLanguage", {}},
      {"IsPortForProtocolAvailable", {"80"}},
      {"IsPortForProtocolAvailable", {"80", "tcp", "x"}},
      {"SetSessionInitialized", {}},
      {"SetSessionInitialized", {"1", "1"}},
      {"GetPayloadPhysicalInstallState", {}},
      {"GetApplicationsForFileExtension", {}},
      {"GetApplicationInfo", {}},
      {"GetApplicationInfoFromIdentifier", {"a", "b"}},
  };
  Publisher p(SampleMedium());
  // The arguments are otherwise unchecked here: "/a" need not exist and "80" need not be a free
  // port, since the count is refused first. The failure text names the method and the count,
  // because several methods occur twice.
  for (auto const& [name, args] : cases) {
    EXPECT_EQ(p.Call(name, args), "{\"_error\":\"1\"}") << name << " with " << args.size();
  }
  // The database dump reports the status of its last database call as well.
  EXPECT_EQ(p.Call("GetVUSK", {"x"}), "{\"_error\":\"1\",\"vuskError\":\"0\"}");
}

TEST(BrelinDataAccessTest, BuildInfoIsTheInstallersVersion) {
  Publisher p(SampleMedium());
  EXPECT_EQ(p.Call("GetNOLTBuildInfo"),
            "{\"Version\":{\"major\":\"1\",\"minor\":\"1\",\"revision\":\"4\",\"build\":\"0\","
            "\"compatibleUpperBound\":\"1.1.4.0\",\"compatibleLowerBound\":\"0.0.66.0\"}}");
}

TEST(BrelinDataAccessTest, DefaultPropertiesNeedAnEngine) {
  // The entry put in beforehand shows that a failed call leaves the caller's map alone. On success
  // the map is replaced, which the next test shows with an entry that must disappear.
  Map properties{{"kept", "1"}};
  EXPECT_FALSE(BrelinDataAccess::GetDefaultPropertiesMap(nullptr, properties));
  EXPECT_EQ(properties, (Map{{"kept", "1"}}));
}

// Without a medium there is no payload session: the defaults still come, with
// an empty session key.
TEST(BrelinDataAccessTest, DefaultPropertiesWithoutPayloadSession) {
  testsupport::TempDir dir;
  InstallerEngine engine{FileSystemPath(dir.Path())};
  // This entry is missing from the expected map below: a successful call starts from an empty map
  // and does not add to what the caller passed in.
  Map properties{{"stale", "1"}};
  ASSERT_TRUE(BrelinDataAccess::GetDefaultPropertiesMap(&engine, properties));

  Map expected{{"sessionID", ""},
               {"setupVersion", "1.1.4.0"},
               {"installSourcePath", dir.Path()},
               {"platform", "OSX"}};
  // The language depends on the machine that runs the test. It is taken from the same lookup, and
  // when that lookup fails the member is expected to be absent, not empty.
  std::string language;
  if (LocalizationUtilities::GetUserInterfaceLanguage(language)) {
    expected["defaultLanguage"] = language;
  }
  EXPECT_EQ(properties, expected);
}

// The session's stored install properties join the defaults but never replace
// them; the script method gives the same map as one flat object in key order.
TEST(BrelinDataAccessTest, StoredSessionPropertiesJoinTheDefaults) {
  Publisher p(SampleMedium());
  std::shared_ptr<PayloadSessionManager> session = p.Engine().GetPayloadSessionManager();
  ASSERT_TRUE(session);
  const std::string key = session->GetSessionKey();
  // The key names the collection that the records below are written to, so the test stops here if
  // the session has no proper key.
  ASSERT_EQ(key.size(), 31u);
  {
    // The inner block commits the records and ends their lifetime before the defaults are read, so
    // the read below sees only committed data.
    datatest::Records records;
    records.Collection(key);
    // The first three names clash with defaults and must lose: platform stays "OSX" although
    // "Win32" is stored. The last two have no default and must come through unchanged.
    for (auto const& [name, value] : Map{{"sessionID", "someone else"},
                                         {"setupVersion", "0.0.1.0"},
                                         {"platform", "Win32"},
                                         {"INSTALLDIR", "/Applications/Sample Studio"},
                                         {"removeUserPrefs", "0"}}) {
      ASSERT_EQ(vuskSetCollectionData(records.Session(), key.c_str(), kVuskDomainInstallProperties,
                                      name.c_str(), value.c_str()),
                kVuskStatusSuccess);
    }
    // Another domain and another collection stay out.
    ASSERT_EQ(vuskSetCollectionData(records.Session(), key.c_str(), kVuskDomainInstaller, "other",
                                    "domain"),
              kVuskStatusSuccess);
    // This record has the right domain but the wrong collection, the opposite of the one before
    // it. Together they show that both the domain and the session key select what is read.
    records.Collection("another collection");
    ASSERT_EQ(vuskSetCollectionData(records.Session(), "another collection",
                                    kVuskDomainInstallProperties, "foreign", "1"),
              kVuskStatusSuccess);
    records.Commit();
  }

  Map properties;
  ASSERT_TRUE(BrelinDataAccess::GetDefaultPropertiesMap(&p.Engine(), properties));
  Map expected{{"sessionID", key},
               {"setupVersion", "1.1.4.0"},
               {"platform", "OSX"},
               {"installSourcePath", SampleMedium()},
               {"INSTALLDIR", "/Applications/Sample Studio"},
               {"removeUserPrefs", "0"}};
  std::string language;
  if (LocalizationUtilities::GetUserInterfaceLanguage(language)) {
    expected["defaultLanguage"] = language;
  }
  EXPECT_EQ(properties, expected);

  // Builds the answer from the sorted map, where capitals sort before small letters, so INSTALLDIR
  // comes ahead of defaultLanguage. Values are copied without escaping, which works only while the
  // expected values contain no quote, apostrophe or backslash.
  std::string flat = "{";
  for (auto const& [name, value] : expected) {
    // A size above 1 means that an entry already follows the opening brace, so the comma goes
    // between entries and never in front of the first.
    if (flat.size() > 1) flat += ",";
    flat += "\"" + name + "\":\"" + value + "\"";
  }
  EXPECT_EQ(p.Call("GetDefaultProperties"), flat + "}");
}

// The whole session of the sample medium, as a page receives it.
TEST(BrelinDataAccessTest, SessionDataOfTheSampleMedium) {
  Publisher p(SampleMedium());
  std::shared_ptr<PayloadSessionManager> session = p.Engine().GetPayloadSessionManager();
  ASSERT_TRUE(session);
  // The text spells out the member order of a payload entry. Members such as Requires, Upgrades,
  // EULALanguages and hasManifestErrors appear only where the payload has something to report,
  // whereas AddRemoveInfo is written even when it is empty. Flags and sizes are strings.
  // SystemRequirements is itself object text carried inside a string, so its quotes arrive escaped
  // and a page has to parse it separately.
  std::string expected =
      "{\"key\":\"" + session->GetSessionKey() + "\",\"driverPayloadID\":\"" + kStudio +
      "\",\"payloadMap\":{"
      "\"" +
      kHelper +
      "\":{\"version\":\"1.0\",\"installAction\":\"\",\"driverPayload\":\"0\","
      "\"BuildInfo\":{\"Created\":\"20260301.m.41\"},\"ProductName\":\"Sample Studio Helper\","
      "\"ProductVersion\":\"2.0\",\"VeltoCode\":\"" +
      kHelper +
      "\","
      "\"INSTALLDIR\":{\"default\":\"[Library]\",\"folderName\":\"\",\"isFixed\":\"1\"},"
      "\"Languages\":[\"en_US\"],\"isLanguageIndependent\":\"1\","
      "\"Satisfies\":{\"family\":\"Helper\",\"productName\":\"Sample Studio Helper\","
      "\"version\":\"2.0\"},\"AddRemoveInfo\":{},\"suppressUninstaller\":\"0\","
      "\"userPreferences\":\"0\","
      "\"InstallDestinationData\":[{\"root\":\"[Library]\",\"totalSize\":\"12288\","
      "\"maxPathComponent\":\"/Velto Sample Helper/samplehelperd\"}],"
      "\"MediaInfo\":{\"type\":\"1\",\"volumeIndex\":\"1\","
      "\"path\":\"ROOT/Volumes/Sample Studio 2/payloads/SampleHelper/SampleHelper.dmg\","
      "\"mediaName\":\"Sample Studio 2\"}},"
      "\"" +
      kStudio +
      "\":{\"version\":\"1.0\",\"installAction\":\"\",\"driverPayload\":\"1\","
      "\"BuildInfo\":{\"Branch\":\"main\",\"Created\":\"20260301.m.42\"},"
      "\"ProductKind\":\"driver\",\"ProductName\":\"Sample Studio\",\"ProductVersion\":\"2.0.1\","
      "\"VeltoCode\":\"" +
      kStudio +
      "\","
      "\"INSTALLDIR\":{\"default\":\"[VeltoProgramFiles]\",\"folderName\":\"Sample Studio 2\","
      "\"isFixed\":\"1\"},"
      "\"Languages\":[\"en_US\",\"fr_FR\",\"de_DE\"],\"isLanguageIndependent\":\"0\","
      "\"Satisfies\":{\"family\":\"Studio\",\"productName\":\"Sample Studio\",\"version\":\"2.0\"},"
      "\"Requires\":[{\"family\":\"Fonts\",\"productName\":\"Sample Studio Fonts\","
      "\"minVersion\":\"2.0\",\"visible\":\"0\"}],"
      "\"Upgrades\":[\"{0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9}\"],"
      "\"Conflicts\":[\"{F0E1D2C3-B4A5-4968-8776-655443322110}\","
      "\"{1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D}\"],"
      "\"EULALanguages\":[\"en_US\",\"fr_FR\"],"
      "\"ConflictingProcesses\":[{\"pattern\":\"Sample Studio\",\"blocking\":\"1\"},"
      "{\"pattern\":\"Sample Studio Helper\",\"blocking\":\"0\"}],"
      "\"AddRemoveInfo\":{\"DisplayName\":{\"en_US\":\"Sample Studio 2\","
      "\"fr_FR\":\"Sample Studio 2 (français)\"},\"DisplayVersion\":{\"en_US\":\"2.0.1\"},"
      "\"EstimatedSize\":{\"en_US\":\"2048\"},"
      "\"SupportURL\":{\"en_US\":\"http://support.example.com/sample-studio\"}},"
      "\"suppressUninstaller\":\"0\",\"userPreferences\":\"1\","
      "\"SystemRequirements\":\"{\\\"minOSVersion\\\":\\\"10.4.6\\\",\\\"minMemoryMB\\\":512}\","
      "\"InstallDestinationData\":[{\"root\":\"[VeltoProgramFiles]\",\"totalSize\":\"2097152\","
      "\"maxPathComponent\":\"/Sample Studio 2/Plug-ins/Filters/Soft Focus.plugin\"}],"
      "\"MediaInfo\":{\"type\":\"1\",\"volumeIndex\":\"1\","
      "\"path\":\"ROOT/Volumes/Sample Studio 2/payloads/SampleStudio/SampleStudio.dmg\","
      "\"mediaName\":\"Sample Studio 2\"},\"hasManifestErrors\":\"1\"},"
      "\"" +
      kFonts +
      "\":{\"version\":\"1.0\",\"installAction\":\"\",\"driverPayload\":\"0\","
      "\"BuildInfo\":{\"Created\":\"20260301.m.40\"},\"ProductName\":\"Sample Studio Fonts\","
      "\"ProductVersion\":\"2.0\",\"VeltoCode\":\"" +
      kFonts +
      "\","
      "\"INSTALLDIR\":{\"default\":\"\",\"folderName\":\"\",\"isFixed\":\"0\"},"
      "\"Languages\":[\"en_US\"],\"isLanguageIndependent\":\"1\","
      "\"Satisfies\":{\"family\":\"Fonts\",\"productName\":\"Sample Studio Fonts\","
      "\"version\":\"2.0\"},\"AddRemoveInfo\":{},\"suppressUninstaller\":\"0\","
      "\"userPreferences\":\"0\","
      "\"InstallDestinationData\":[{\"root\":\"[FontsFolder]\",\"totalSize\":\"4096\","
      "\"maxPathComponent\":\"/ReadMe.txt\"}],"
      "\"MediaInfo\":{\"type\":\"1\",\"volumeIndex\":\"1\","
      "\"path\":\"ROOT/Volumes/Sample Studio 2/payloads/SampleFonts/SampleFonts.dmg\","
      "\"mediaName\":\"Sample Studio 2\"}},"
      "\"" +
      kLegacy +
      "\":{\"version\":\"1.0\",\"installAction\":\"\",\"driverPayload\":\"0\","
      "\"BuildInfo\":{\"Created\":\"20260214.r.7\"},\"ProductName\":\"Legacy Converter\","
      "\"ProductVersion\":\"3.1\",\"VeltoCode\":\"" +
      kLegacy +
      "\","
      "\"INSTALLDIR\":{\"default\":\"\",\"folderName\":\"\",\"isFixed\":\"0\"},"
      "\"Languages\":[\"en_US\"],\"isLanguageIndependent\":\"1\","
      "\"Satisfies\":{\"family\":\"NonVeltoPayload\",\"productName\":\"Legacy Converter\","
      "\"version\":\"3.1\"},\"AddRemoveInfo\":{\"EstimatedSize\":{\"en_US\":\"4\"}},"
      "\"suppressUninstaller\":\"0\","
      "\"userPreferences\":\"0\",\"MediaInfo\":{\"type\":\"0\",\"volumeIndex\":\"1\","
      "\"path\":\"MEDIUM/payloads/LegacyConverter/legacy-converter-setup.sh\","
      "\"mediaName\":\"Sample Studio 2\"}}}}";
  // ROOT and MEDIUM stand for folders known only at run time. The search is case-sensitive, so the
  // member names "root" and "mediaName" are left alone. ROOT is filled in first, so the root path
  // must not contain the word MEDIUM.
  expected =
      Replace(Replace(expected, "ROOT", platform::SystemRoot::Path()), "MEDIUM", SampleMedium());
  EXPECT_EQ(p.Call("GetSessionData"), expected);
}

// Without a driver every entry says "0"; a second Satisfies entry drops the
// member; texts from the proxy are escaped in names and values.
TEST(BrelinDataAccessTest, SessionDataWithoutDriver) {
  datatest::MadeMedium medium;
  payloadtest::Proxy one = payloadtest::Native("{ONE}");
  // Clearing the family leaves the two ProductInfo entries below as the only Satisfies data of
  // this payload. The second payload keeps its family and therefore does get the member, with
  // empty productName and version.
  one.family.clear();
  // The text "yes" does not count as set: the expected answer still has userPreferences as "0".
  one.extra =
      "  <Satisfies><ProductInfo><Family>First</Family></ProductInfo>"
      "<ProductInfo><Family>Second</Family></ProductInfo></Satisfies>\n"
      "  <UserPreferences>yes</UserPreferences>\n";
  // Holds both kinds of quote. An apostrophe is escaped as well as a double quote, so the answer
  // reads It\'s \"one\".
  one.productName = "It's \"one\"";
  medium->Add("One", one);
  payloadtest::Proxy two = payloadtest::Native("{TWO}");
  // Without a creation stamp BuildInfo stays in the answer as an empty object; the Created member
  // is dropped, not written as empty text.
  two.created.clear();
  medium->Add("Two", two);

  Publisher p(medium.Root());
  std::shared_ptr<PayloadSessionManager> session = p.Engine().GetPayloadSessionManager();
  ASSERT_TRUE(session);
  // Both payloads end alike, so the common part stops right after "/payloads/" and each one adds
  // its own file, for example One/One.dmg.
  const std::string tail =
      "\"AddRemoveInfo\":{},\"suppressUninstaller\":\"0\",\"userPreferences\":\"0\","
      "\"MediaInfo\":{\"type\":\"0\",\"volumeIndex\":\"1\",\"path\":\"" +
      medium.Root() + "/payloads/";
  EXPECT_EQ(p.Call("GetSessionData"),
            "{\"key\":\"" + session->GetSessionKey() +
                "\",\"driverPayloadID\":\"\",\"payloadMap\":{"
                "\"{ONE}\":{\"version\":\"1\",\"installAction\":\"\",\"driverPayload\":\"0\","
                "\"BuildInfo\":{\"Created\":\"20260101\"},"
                "\"ProductName\":\"It\\'s \\\"one\\\"\",\"ProductVersion\":\"1.0\","
                "\"VeltoCode\":\"{ONE}\","
                "\"INSTALLDIR\":{\"default\":\"\",\"folderName\":\"\",\"isFixed\":\"0\"},"
                "\"Languages\":[],\"isLanguageIndependent\":\"0\"," +
                tail +
                "One/One.dmg\",\"mediaName\":\"\"}},"
                "\"{TWO}\":{\"version\":\"1\",\"installAction\":\"\",\"driverPayload\":\"0\","
                "\"BuildInfo\":{},\"ProductName\":\"Sample Product\",\"ProductVersion\":\"1.0\","
                "\"VeltoCode\":\"{TWO}\","
                "\"INSTALLDIR\":{\"default\":\"\",\"folderName\":\"\",\"isFixed\":\"0\"},"
                "\"Languages\":[],\"isLanguageIndependent\":\"0\","
                "\"Satisfies\":{\"family\":\"Sample Family\",\"productName\":\"\","
                "\"version\":\"\"}," +
                tail + "Two/Two.dmg\",\"mediaName\":\"\"}}}}");
}

TEST(BrelinDataAccessTest, SessionDataWithoutMedium) {
  testsupport::TempDir dir;
  // A folder without a medium is not an error for this method. The page still gets all three
  // top-level members, with empty texts and an empty map, and needs no special case to read them.
  Publisher p(dir.Path());
  EXPECT_EQ(p.Call("GetSessionData"), "{\"key\":\"\",\"driverPayloadID\":\"\",\"payloadMap\":{}}");
}

TEST(BrelinDataAccessTest, SessionInitializedFlag) {
  struct Case {
    std::string argument;
    std::string answer;
    bool flag;  // the engine's flag afterwards, starting from true
  };
  // Any whole number other than 0 means true, negative ones included. A text that is not purely a
  // number gives error 2 and leaves the flag as it was; even the leading space in " 1" is refused,
  // although the usual C conversions would skip it. The success answer is a fixed text with spaces
  // and a bare number, unlike the string values elsewhere.
  const Case cases[] = {
      {"0", "{ \"success\": 1 }", false}, {"1", "{ \"success\": 1 }", true},
      {"-7", "{ \"success\": 1 }", true}, {"yes", "{\"_error\":\"2\"}", true},
      {" 1", "{\"_error\":\"2\"}", true}, {"", "{\"_error\":\"2\"}", true},
  };
  Publisher p(SampleMedium());
  for (Case const& c : cases) {
    // The cases share one engine, so the flag is set again each time. Otherwise the false left
    // behind by "0" would carry over into the cases that must not touch it.
    p.Engine().SetSessionInitialized(true);
    EXPECT_EQ(p.Call("SetSessionInitialized", {c.argument}), c.answer) << c.argument;
    EXPECT_EQ(p.Engine().GetSessionInitialized(), c.flag) << c.argument;
  }
}

TEST(BrelinDataAccessTest, CommandLineArgumentsWithoutDeploymentFile) {
  Publisher p(SampleMedium());
  EXPECT_EQ(p.Call("GetCommandLineArguments"), "{\"Properties\":{}}");
  // The first element is the program name and does not become a property. The leading dashes are
  // removed, so "--mode=gui" is reported as mode with the value gui.
  ASSERT_TRUE(p.Engine().ProcessArgumentVector({"Setup", "--mode=gui"}));
  EXPECT_EQ(p.Call("GetCommandLineArguments"), "{\"Properties\":{\"mode\":\"gui\"}}");
}

TEST(BrelinDataAccessTest, CommandLineArgumentsWithDeploymentFile) {
  const std::string file = platform::SystemRoot::Path() + "/deploy.xml";
  // The apostrophe in the folder name checks that values from the file are escaped like other
  // texts. The two payloads with different actions check that PayloadActions is a list in file
  // order.
  testsupport::WriteFile(file,
                         "<Deployment><Properties>"
                         "<Property name=\"INSTALLDIR\">/Applications/It's</Property>"
                         "<Property name=\"installLanguage\">fr_FR</Property>"
                         "</Properties><Payloads>"
                         "<Payload veltoCode=\"{A}\"><Action>install</Action></Payload>"
                         "<Payload veltoCode=\"{B}\"><Action>remove</Action></Payload>"
                         "</Payloads></Deployment>");
  Publisher p(SampleMedium());
  // The deploymentFile argument is not listed among the properties; the content of the file
  // appears as DeploymentData instead. An argument that follows it, zeta, must still be picked up.
  ASSERT_TRUE(p.Engine().ProcessArgumentVector(
      {"Setup", "--mode=silent", "--deploymentFile=" + file, "--zeta=last"}));
  EXPECT_EQ(p.Call("GetCommandLineArguments"),
            "{\"DeploymentData\":{\"Properties\":{\"INSTALLDIR\":\"/Applications/It\\'s\","
            "\"installLanguage\":\"fr_FR\"},\"PayloadActions\":["
            "{\"veltoCode\":\"{A}\",\"action\":\"install\"},"
            "{\"veltoCode\":\"{B}\",\"action\":\"remove\"}]},"
            "\"Properties\":{\"mode\":\"silent\",\"zeta\":\"last\"}}");
}

TEST(BrelinDataAccessTest, DeploymentFileProblemsGiveError14) {
  const std::string root = platform::SystemRoot::Path();
  // Both elements are left open, so the file cannot be parsed. StringsForLanguage uses the same
  // file name with other content, which works because each test writes its own file before use. No
  // test may create missing.xml, since both rely on its absence.
  testsupport::WriteFile(root + "/broken.xml", "<Deployment><Properties>");
  testsupport::WriteFile(root + "/no-action.xml",
                         "<Deployment><Payloads><Payload veltoCode=\"{A}\"/></Payloads>"
                         "</Deployment>");
  struct Case {
    std::string file;
    std::string logLine;  // empty: nothing is logged
  };
  // The three files fail at different stages: not found, not parsed, and parsed but with a payload
  // that has no action. The caller sees error 14 for all of them, so only the log tells the first
  // two apart, and the third leaves no trace there.
  const Case cases[] = {
      {root + "/missing.xml", "Deployment file does not exist: " + root + "/missing.xml"},
      {root + "/broken.xml", "Unable to load deployment file: " + root + "/broken.xml"},
      {root + "/no-action.xml", ""},
  };
  Logger* logger = datatest::TestLogger();
  for (Case const& c : cases) {
    Publisher p(SampleMedium(), logger);
    // Processing the arguments succeeds even when the deployment file is missing or broken. The
    // problem shows only when a script asks for the arguments.
    ASSERT_TRUE(p.Engine().ProcessArgumentVector({"Setup", "--deploymentFile=" + c.file}));
    // The log text keeps growing across cases and tests. Remembering its length beforehand and
    // cutting that much off leaves only what this call has written.
    const std::string before = datatest::TestLogText();
    EXPECT_EQ(p.Call("GetCommandLineArguments"), "{\"_error\":\"14\"}") << c.file;
    const std::string logged = datatest::TestLogText().substr(before.size());
    if (c.logLine.empty()) {
      EXPECT_EQ(logged, "") << c.file;
    } else {
      EXPECT_NE(logged.find(c.logLine), std::string::npos) << logged;
    }
  }
  EXPECT_NE(datatest::TestLogText().find("ERROR"), std::string::npos);
}

TEST(BrelinDataAccessTest, EULAsByLanguage) {
  // The line end is written as a backslash and an n, because that is how the answer carries it.
  // The stored forms below are the base64 texts of the same two agreements, for the case in which
  // they are passed on undecoded.
  const std::string en = "Sample Studio licence agreement: use it kindly.\\n";
  const std::string fr = "Contrat de licence de Sample Studio : utilisez-le avec soin.\\n";
  const std::string enStored = "U2FtcGxlIFN0dWRpbyBsaWNlbmNlIGFncmVlbWVudDogdXNlIGl0IGtpbmRseS4K";
  const std::string frStored =
      "Q29udHJhdCBkZSBsaWNlbmNlIGRlIFNhbXBsZSBTdHVkaW8gOiB1dGlsaXNlei1sZSBhdmVjIHNvaW4uCg==";
  struct Case {
    Args args;
    std::string answer;
  };
  // A payload without agreements gives an empty object, while a code outside the session gives
  // error 2 and repeats the code. GetStreamsForVeltoCode answers the same mistake with the bare
  // error, so the two must not be merged carelessly.
  const Case cases[] = {
      {{kStudio}, "{\"en_US\":\"" + en + "\",\"fr_FR\":\"" + fr + "\"}"},
      {{kStudio, "fr_FR"}, "{\"fr_FR\":\"" + fr + "\"}"},
      // No EULA in that language: every text as stored.
      {{kStudio, "de_DE"}, "{\"en_US\":\"" + enStored + "\",\"fr_FR\":\"" + frStored + "\"}"},
      // Only a second argument names a language; a third is ignored.
      {{kStudio, "fr_FR", "x"}, "{\"en_US\":\"" + en + "\",\"fr_FR\":\"" + fr + "\"}"},
      {{kFonts}, "{}"},
      {{"{NOT-IN-SESSION}"}, "{\"_error\":\"2\",\"veltoCode\":\"{NOT-IN-SESSION}\"}"},
  };
  Publisher p(SampleMedium());
  for (Case const& c : cases) {
    EXPECT_EQ(p.Call("GetEULASForVeltoCode", c.args), c.answer) << c.args.size() << c.args[0];
  }
}

TEST(BrelinDataAccessTest, EULAThatDoesNotDecodeGivesError13) {
  datatest::MadeMedium medium;
  payloadtest::Proxy proxy = payloadtest::Native("{EULA}");
  // The broken text comes first. Asking for en_US decodes only that entry and gives "hi", whereas
  // asking for all languages meets de_DE and turns the whole answer into error 13 with its name;
  // the good text is not returned alongside.
  proxy.extra =
      "<EULAFiles><EULA isoCode=\"de_DE\">!!not base64!!</EULA>"
      "<EULA isoCode=\"en_US\">aGk=</EULA></EULAFiles>";
  medium->Add("Eula", proxy);
  Publisher p(medium.Root(), datatest::TestLogger());
  EXPECT_EQ(p.Call("GetEULASForVeltoCode", {"{EULA}", "en_US"}), "{\"en_US\":\"hi\"}");
  EXPECT_EQ(p.Call("GetEULASForVeltoCode", {"{EULA}"}), "{\"_error\":\"13\",\"name\":\"de_DE\"}");
  EXPECT_NE(datatest::TestLogText().find(
                "BrelinDataAccess::GetEULASForVeltoCode - Decode of EULA failed"),
            std::string::npos);
}

// Removes the folders that stream paths of an answer lie in.
class StreamFolders {
 public:
  // Removing a folder that a test has already deleted is harmless: remove_all then simply reports
  // that nothing was removed.
  ~StreamFolders() {
    for (auto const& folder : folders_) std::filesystem::remove_all(folder);
  }
  // Returns the stream paths in answer order and notes their parent folders for removal. An answer
  // that creates files has to pass through here, or its folder stays in /tmp. The pattern ends at
  // the next double quote, so it suits only paths without an escaped one.
  std::vector<std::string> PathsOf(std::string const& answer) {
    std::vector<std::string> paths;
    static const std::regex path("\"path\":\"([^\"]*)\"");
    for (std::sregex_iterator it(answer.begin(), answer.end(), path), end; it != end; ++it) {
      paths.push_back((*it)[1]);
      folders_.insert(std::filesystem::path((*it)[1].str()).parent_path().string());
    }
    return paths;
  }

 private:
  // A set, because several streams of one answer lie in the same folder.
  std::set<std::string> folders_;
};

TEST(BrelinDataAccessTest, StreamsAreExtractedOnceIntoAPrivateFolder) {
  // Declared before the publisher, so it is destroyed after it and the folders are removed only
  // once the publisher is gone.
  StreamFolders cleanup;
  Publisher p(SampleMedium());
  const std::string answer = p.Call("GetStreamsForVeltoCode", {kStudio});
  const std::vector<std::string> paths = cleanup.PathsOf(answer);
  // Stops the test before paths[0] is used on an empty list, and prints the answer that held no
  // path.
  ASSERT_EQ(paths.size(), 1u) << answer;
  const std::filesystem::path file(paths[0]);
  EXPECT_EQ(answer, "{\"Streams\":[{\"name\":\"readme\",\"meta\":\"text/plain\",\"path\":\"" +
                        paths[0] + "\"}]}");
  // The payload code is put directly in front of the stream's file name, without a separator, so
  // streams of different payloads with equal file names do not collide in the shared folder.
  EXPECT_EQ(file.filename(), kStudio + "ReadMe.txt");
  EXPECT_EQ(testsupport::ReadFile(paths[0]), "Read me first.\n");

  // Not the shared "/tmp" itself, but a folder only the installer may enter.
  const std::filesystem::path folder = file.parent_path();
  EXPECT_EQ(folder.parent_path(), "/tmp");
  struct stat info {};
  // lstat does not follow links, so a symbolic link in place of the folder would fail the
  // directory check. The folder mode must be exactly 0700; for the file it is enough that group
  // and others have no rights.
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);

  // The second call answers from the cache and writes nothing.
  std::filesystem::remove(file);
  // The file was deleted just before, so an identical answer together with a file that stays
  // absent proves that nothing was extracted again.
  EXPECT_EQ(p.Call("GetStreamsForVeltoCode", {kStudio}), answer);
  EXPECT_FALSE(std::filesystem::exists(file));

  EXPECT_EQ(p.Call("GetStreamsForVeltoCode", {kFonts}), "{}");
  EXPECT_EQ(p.Call("GetStreamsForVeltoCode", {"{NOT-IN-SESSION}"}), "{\"_error\":\"2\"}");
}

// Each publisher has a folder of its own; one that vanished is made again.
TEST(BrelinDataAccessTest, StreamFolderPerPublisherAndMadeAgainWhenGone) {
  datatest::MadeMedium medium;
  // Two payloads are needed because answers are cached per code. Asking for {S1} again after its
  // folder is gone would return the old path and write nothing, so {S2} has to trigger the new
  // folder.
  for (std::string const code : {"{S1}", "{S2}"}) {
    payloadtest::Proxy proxy = payloadtest::Native(code);
    proxy.extra = "<Streams><Stream name=\"n\" fileName=\"f\">aGk=</Stream></Streams>";
    // Cuts the braces off: "{S1}" gives the payload folder name S1.
    medium->Add(code.substr(1, 2), proxy);
  }
  StreamFolders cleanup;
  Publisher p(medium.Root());
  const std::vector<std::string> first =
      cleanup.PathsOf(p.Call("GetStreamsForVeltoCode", {"{S1}"}));
  ASSERT_EQ(first.size(), 1u);
  std::filesystem::remove_all(std::filesystem::path(first[0]).parent_path());
  const std::vector<std::string> second =
      cleanup.PathsOf(p.Call("GetStreamsForVeltoCode", {"{S2}"}));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(testsupport::ReadFile(second[0]), "hi");
  // The replacement folder has a new name; the vanished path is not created again.
  EXPECT_NE(std::filesystem::path(second[0]).parent_path(),
            std::filesystem::path(first[0]).parent_path());

  // A second object on the same engine shares neither cache nor folder with the first. It extracts
  // {S1} afresh although the other one has already answered for it.
  BrelinDataAccess other(&p.Engine(), nullptr);
  std::string answer;
  ASSERT_TRUE(other.InvokeMethodByName("GetStreamsForVeltoCode", {"{S1}"}, answer));
  const std::vector<std::string> third = cleanup.PathsOf(answer);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_NE(std::filesystem::path(third[0]).parent_path(),
            std::filesystem::path(second[0]).parent_path());
}

// File names come from the proxy file: one that would leave the folder, and a
// stream that does not decode or is empty, are left out of the answer.
TEST(BrelinDataAccessTest, StreamsWithUnsafeNamesOrBadDataAreLeftOut) {
  datatest::MadeMedium medium;
  payloadtest::Proxy proxy = payloadtest::Native("{S}");
  // The name on disk is the code plus fileName. In a folder /tmp/X the first entry would become
  // /tmp/X/{S}/../../../tmp/planted, which resolves to /tmp/planted. "sub/file" is dropped for its
  // slash, even though it would stay below the folder. ".." alone is kept, because behind the code
  // it is just the plain name "{S}..".
  proxy.extra =
      "<Streams>"
      "<Stream name=\"escape\" fileName=\"/../../../tmp/planted\">aGk=</Stream>"
      "<Stream name=\"deeper\" fileName=\"sub/file\">aGk=</Stream>"
      "<Stream name=\"garbage\" fileName=\"g.txt\">!!!</Stream>"
      "<Stream name=\"empty\" fileName=\"e.txt\"></Stream>"
      "<Stream name=\"dots\" fileName=\"..\" streamMeta=\"m\">b2s=</Stream>"
      "</Streams>";
  medium->Add("Streams", proxy);
  StreamFolders cleanup;
  Publisher p(medium.Root());
  const std::string answer = p.Call("GetStreamsForVeltoCode", {"{S}"});
  const std::vector<std::string> paths = cleanup.PathsOf(answer);
  // One bad stream does not spoil the answer: four of the five are skipped without an error and
  // the last one is still delivered.
  ASSERT_EQ(paths.size(), 1u) << answer;
  EXPECT_EQ(std::filesystem::path(paths[0]).filename(), "{S}..");
  EXPECT_EQ(answer,
            "{\"Streams\":[{\"name\":\"dots\",\"meta\":\"m\",\"path\":\"" + paths[0] + "\"}]}");
  EXPECT_FALSE(std::filesystem::exists("/tmp/planted"));
}

TEST(BrelinDataAccessTest, StreamFilesAreCreatedExclusively) {
  testsupport::TempDir dir;
  const std::string target = dir.Path() + "/target";
  testsupport::WriteFile(target, "keep");
  // The link points to an existing file, so writing through it would overwrite "keep". The content
  // check below covers both refused calls.
  std::filesystem::create_symlink(target, dir.Path() + "/link");
  const std::vector<unsigned char> data = {'n', 'e', 'w'};

  EXPECT_FALSE(BrelinDataAccess::ImplSaveBinaryStream(FileSystemPath(target), data));
  EXPECT_FALSE(BrelinDataAccess::ImplSaveBinaryStream(FileSystemPath(dir.Path() + "/link"), data));
  EXPECT_EQ(testsupport::ReadFile(target), "keep");
  // Empty data counts as failure and must not leave an empty file behind, which is why a stream
  // without content is missing from the answers.
  EXPECT_FALSE(BrelinDataAccess::ImplSaveBinaryStream(FileSystemPath(dir.Path() + "/empty"), {}));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/empty"));
  ASSERT_TRUE(BrelinDataAccess::ImplSaveBinaryStream(FileSystemPath(dir.Path() + "/new"), data));
  EXPECT_EQ(testsupport::ReadFile(dir.Path() + "/new"), "new");
}

TEST(BrelinDataAccessTest, StringsForLanguage) {
  const std::string root = platform::SystemRoot::Path();
  // Only String elements with a non-empty stringID count, so Other and the entry without an id are
  // skipped. The repeated fr_FR text shows the difference between the two modes tested below.
  testsupport::WriteFile(root + "/strings.xml",
                         "<Strings>"
                         "<String stringID=\"title\"><en_US>Welcome</en_US>"
                         "<fr_FR>Bienvenue</fr_FR><fr_FR>second</fr_FR></String>"
                         "<Other stringID=\"skipped\"><en_US>x</en_US></Other>"
                         "<String stringID=\"\"><en_US>no id</en_US></String>"
                         "<String stringID=\"quote\"><en_US>It's</en_US></String>"
                         "</Strings>");
  testsupport::WriteFile(root + "/none.xml", "<Strings><Other/></Strings>");
  testsupport::WriteFile(root + "/broken.xml", "<Strings>");
  struct Case {
    Args args;
    std::string answer;
  };
  // Without a language, or with an empty one, all texts are copied, so a repeated language yields
  // a repeated member. With a language only its first text is taken, and an id that lacks it stays
  // as an empty object, as "quote" does for fr_FR. A missing file and a broken one have different
  // errors here, 4 and 13, unlike the deployment file.
  const Case cases[] = {
      {{root + "/strings.xml"},
       "{\"title\":{\"en_US\":\"Welcome\",\"fr_FR\":\"Bienvenue\",\"fr_FR\":\"second\"},"
       "\"quote\":{\"en_US\":\"It\\'s\"}}"},
      {{root + "/strings.xml", "fr_FR"}, "{\"title\":{\"fr_FR\":\"Bienvenue\"},\"quote\":{}}"},
      {{root + "/strings.xml", ""},
       "{\"title\":{\"en_US\":\"Welcome\",\"fr_FR\":\"Bienvenue\",\"fr_FR\":\"second\"},"
       "\"quote\":{\"en_US\":\"It\\'s\"}}"},
      {{root + "/none.xml", "en_US"}, "{}"},
      {{root + "/missing.xml"}, "{\"_error\":\"4\"}"},
      {{root + "/broken.xml"}, "{\"_error\":\"13\"}"},
  };
  Publisher p(SampleMedium());
  for (Case const& c : cases) {
    EXPECT_EQ(p.Call("GetStringsForLanguage", c.args), c.answer)
        << c.args[0] << " " << c.args.size();
  }
}

TEST(BrelinDataAccessTest, LoadFile) {
  const std::string root = platform::SystemRoot::Path();
  // Covers the characters that need escaping: carriage return, line feed, both quotes and the
  // backslash. The carriage return must survive, so line ends are not converted on the way.
  testsupport::WriteFile(root + "/page.txt", "line 1\r\nsays \"it's\" \\ \n");
  testsupport::WriteFile(root + "/empty.txt", "");
  Publisher p(SampleMedium());
  EXPECT_EQ(p.Call("LoadFile", {root + "/page.txt"}),
            "{\"data\":\"line 1\\r\\nsays \\\"it\\'s\\\" \\\\ \\n\"}");
  // An empty file is a valid result with empty data and must not be confused with a file that
  // could not be read.
  EXPECT_EQ(p.Call("LoadFile", {root + "/empty.txt"}), "{\"data\":\"\"}");
  // A Latin-1 file: the bad byte becomes U+FFFD and keeps what follows.
  testsupport::WriteFile(root + "/latin1.txt", "caf\xE9\"}");
  // In UTF-8 the byte E9 announces a sequence of three bytes. A decoder that trusted it would
  // swallow the quote and the brace that follow, so the answer must replace this one byte only and
  // still escape the quote.
  EXPECT_EQ(p.Call("LoadFile", {root + "/latin1.txt"}), "{\"data\":\"caf\xEF\xBF\xBD\\\"}\"}");
  EXPECT_EQ(p.Call("LoadFile", {root + "/missing.txt"}), "{\"_error\":\"4\"}");
  // A folder exists but cannot be read as a file.
  EXPECT_EQ(p.Call("LoadFile", {root}), "{\"_error\":\"9999\"}");
  // A path text the path type refuses fails the call itself.
  EXPECT_FALSE(p.Answers("LoadFile", {"relative/path"}));
}

}  // namespace
