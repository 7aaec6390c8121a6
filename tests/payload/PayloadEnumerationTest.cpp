/*
 * Builds small install media in temporary folders and checks how payload folders become proxy and
 * image path pairs, and how those pairs become loaded accessors. The first tests call the
 * enumeration directly and look at the pairs. The later ones call LoadPayloadAccessors, which also
 * takes the optional setup data that marks the driver and lists volumes, and which returns the
 * pairs it could not load in a separate list. Each test makes its own medium, so none depends on
 * what another left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PayloadTestMedium.h"
#include "payload/ConfigurationDataStore.h"
#include "payload/PayloadEnumeration.h"
#include "payload/PayloadSessionManager.h"
#include "support/TestSystemRoot.h"

namespace {

using PayloadProxyFileConstants::ProxyFileType;
using payloadtest::Medium;
using payloadtest::Proxy;

std::string Name(std::string const& path) { return std::filesystem::path(path).filename(); }

// Returns null when "Setup.xml" cannot be loaded. LoadPayloadAccessors also accepts a null setup,
// so a test that needs the file has to notice its absence through its own expectations.
std::shared_ptr<ConfigurationData::ConfigurationDataStore> LoadSetup(Medium const& medium) {
  auto store = std::make_shared<ConfigurationData::ConfigurationDataStore>();
  if (!store->Load(medium.Payloads() + "/Setup.xml")) return nullptr;
  return store;
}

// The text starts out empty, so a code that is not filled in comes back as an empty string.
std::string CodeOf(std::shared_ptr<PayloadAccessor> accessor) {
  std::string code;
  PayloadSessionManager::GetVeltoCodeFromAccessor(accessor, code);
  return code;
}

// The image path is derived from the chosen proxy's name by replacing its ending: "A.proxy.xml"
// gives "A.dmg", and the bare ".proxy.xml" gives ".dmg".
TEST(PayloadEnumeration, ChoosesTheProxyOfTheAskedKindInEachFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // in the payload folder "P"
    ProxyFileType type;
    std::set<std::string> acceptable;  // proxy names that may be chosen; empty: no pair
    std::string image;                 // expected image name for a single choice
  } cases[] = {
      {"full only",
       {"A.proxy.xml", "B.boot.xml"},
       PayloadProxyFileConstants::kFullProxyFile,
       {"A.proxy.xml"},
       "A.dmg"},
      {"mini only",
       {"A.proxy.xml", "B.boot.xml"},
       PayloadProxyFileConstants::kMiniProxyFile,
       {"B.boot.xml"},
       "B.dmg"},
      {"either: the listing decides",
       {"A.proxy.xml", "B.boot.xml"},
       PayloadProxyFileConstants::kEitherProxyFile,
       {"A.proxy.xml", "B.boot.xml"},
       ""},
      {"ending compared with its case",
       {"A.PROXY.XML"},
       PayloadProxyFileConstants::kEitherProxyFile,
       {},
       ""},
      {"a text file is no proxy",
       {"readme.txt"},
       PayloadProxyFileConstants::kEitherProxyFile,
       {},
       ""},
      {"the bare ending qualifies",
       {".proxy.xml"},
       PayloadProxyFileConstants::kFullProxyFile,
       {".proxy.xml"},
       ".dmg"},
      {"a mini proxy refused by the full type",
       {"A.boot.xml"},
       PayloadProxyFileConstants::kFullProxyFile,
       {},
       ""},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    Medium medium(dir.Path());
    for (const std::string& file : c.files) medium.AddFile("P", file, "<PayloadInfo/>");
    PayloadIteration::ProxyAndPayloadPaths pairs;
    // Finding no usable proxy is still a success with an empty list, so the call has to return
    // true for the rows without a pair as well.
    ASSERT_TRUE(PayloadIteration::EnumerateNoltProxyAndPayloadPaths(
        FileSystemPath(medium.Payloads()), c.type, pairs))
        << c.name;
    // Leaves the row here because the checks below read pairs[0], which does not exist in an empty
    // list.
    if (c.acceptable.empty()) {
      EXPECT_TRUE(pairs.empty()) << c.name;
      continue;
    }
    // A folder yields one pair even when two of its files qualify, as in the row that accepts
    // either kind.
    ASSERT_EQ(1u, pairs.size()) << c.name;
    const std::string chosen = pairs[0].first.NameAsUTF8String();
    EXPECT_TRUE(c.acceptable.count(chosen)) << c.name << ": " << chosen;
    EXPECT_EQ(medium.Payloads() + "/P", pairs[0].second.Parent().AsUTF8String()) << c.name;
    // In the row where the listing order decides, the image may be A's or B's, so its name is left
    // open and just the folder is checked.
    if (!c.image.empty()) {
      EXPECT_EQ(c.image, pairs[0].second.NameAsUTF8String()) << c.name;
    }
  }
}

// "One" has no image and still yields a pair. "x.proxy.xml" lies directly in the payloads folder
// and not in a folder of its own, so it yields none.
TEST(PayloadEnumeration, SkipsFilesOfThePayloadsFolderAndNeverChecksImages) {
  testsupport::TempDir dir;
  Medium medium(dir.Path());
  medium.Add("One", {"ONE"}, /*withImage=*/false);
  medium.Add("Two", {"TWO"});
  payloadtest::Write(medium.Payloads() + "/x.proxy.xml", payloadtest::ProxyXml({"LOOSE"}));
  medium.Setup("<Setup/>");

  PayloadIteration::ProxyAndPayloadPaths pairs;
  ASSERT_TRUE(PayloadIteration::EnumerateNoltProxyAndPayloadPaths(
      FileSystemPath(medium.Payloads()), PayloadProxyFileConstants::kEitherProxyFile, pairs));
  // Collected in a set because the order in which a directory lists its folders is not fixed.
  std::set<std::string> images;
  for (auto const& pair : pairs) images.insert(pair.second.AsUTF8String());
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ((std::set<std::string>{medium.Payloads() + "/One/One.dmg",
                                   medium.Payloads() + "/Two/Two.dmg"}),
            images);
}

TEST(PayloadEnumeration, AMissingPayloadsFolderFailsTheEnumerationButNotTheLoad) {
  testsupport::TempDir dir;
  const FileSystemPath missing(dir.Path() + "/payloads");
  // The list starts with a made-up pair to show that a failed call also clears what was in it.
  PayloadIteration::ProxyAndPayloadPaths pairs{{FileSystemPath("/a"), FileSystemPath("/b")}};
  EXPECT_FALSE(PayloadIteration::EnumerateNoltProxyAndPayloadPaths(
      missing, PayloadProxyFileConstants::kEitherProxyFile, pairs));
  EXPECT_TRUE(pairs.empty());

  std::vector<std::shared_ptr<PayloadAccessor>> accessors;
  PayloadIteration::ProxyAndPayloadPaths failures;
  // For the load, a missing folder counts as a medium without payloads: true, no accessors and no
  // failures.
  EXPECT_TRUE(PayloadIteration::LoadPayloadAccessors(
      missing, nullptr, PayloadProxyFileConstants::kEitherProxyFile, accessors, failures));
  EXPECT_TRUE(accessors.empty());
  EXPECT_TRUE(failures.empty());
}

// The setup names the driver by its folder, while the test reads back its code: folder "Main"
// holds code "MAIN". A folder that differs in case marks nothing.
TEST(PayloadEnumeration, MarksTheDriverFolderByExactName) {
  struct Case {
    const char* name;
    std::string setup;
    std::string driverCode;  // empty: none marked
  } cases[] = {
      {"named folder", "<Setup><Driver folder=\"Main\"/></Setup>", "MAIN"},
      {"case differs", "<Setup><Driver folder=\"main\"/></Setup>", ""},
      {"first Driver element counts",
       "<Setup><Driver folder=\"Extra\"/><Driver folder=\"Main\"/></Setup>", "EXTRA"},
      {"no folder attribute", "<Setup><Driver/></Setup>", ""},
      {"no Setup.xml", "", ""},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    Medium medium(dir.Path());
    medium.Add("Main", {"MAIN"});
    medium.Add("Extra", {"EXTRA"});
    if (!c.setup.empty()) medium.Setup(c.setup);
    // The last row has no "Setup.xml" and passes null, which has to load both payloads and mark
    // neither.
    auto setup = c.setup.empty() ? nullptr : LoadSetup(medium);

    std::vector<std::shared_ptr<PayloadAccessor>> accessors;
    PayloadIteration::ProxyAndPayloadPaths failures;
    ASSERT_TRUE(PayloadIteration::LoadPayloadAccessors(FileSystemPath(medium.Payloads()), setup,
                                                       PayloadProxyFileConstants::kEitherProxyFile,
                                                       accessors, failures))
        << c.name;
    ASSERT_EQ(2u, accessors.size()) << c.name;
    // Codes of marked accessors are joined, so two marked payloads would give "MAINEXTRA" or
    // "EXTRAMAIN" and match no row.
    std::string marked;
    for (auto& accessor : accessors) {
      if (accessor->isDriver) marked += CodeOf(accessor);
    }
    EXPECT_EQ(c.driverCode, marked) << c.name;
  }
}

TEST(PayloadEnumeration, ReportsUnloadableProxiesAndKeepsTheRest) {
  testsupport::TempDir dir;
  Medium medium(dir.Path());
  medium.Add("Good", {"GOOD"});
  // The unclosed element makes the proxy malformed XML, so the pair is found by its name but
  // cannot be loaded.
  const std::string broken = medium.AddFile("Broken", "Broken.proxy.xml", "<PayloadInfo><open>");

  std::vector<std::shared_ptr<PayloadAccessor>> accessors;
  PayloadIteration::ProxyAndPayloadPaths failures;
  // False means that at least one payload failed, not that nothing was loaded: the good accessor
  // is still delivered.
  EXPECT_FALSE(PayloadIteration::LoadPayloadAccessors(FileSystemPath(medium.Payloads()), nullptr,
                                                      PayloadProxyFileConstants::kEitherProxyFile,
                                                      accessors, failures));
  ASSERT_EQ(1u, accessors.size());
  EXPECT_EQ("GOOD", CodeOf(accessors[0]));
  EXPECT_EQ(medium.Payloads() + "/Good/Good.proxy.xml", accessors[0]->proxyPath.AsUTF8String());
  EXPECT_FALSE(accessors[0]->isDriver);
  ASSERT_EQ(1u, failures.size());
  EXPECT_EQ(broken, failures[0].first.AsUTF8String());
  // The failure carries the derived image path too, though the test wrote just the proxy into that
  // folder.
  EXPECT_EQ(medium.Payloads() + "/Broken/Broken.dmg", failures[0].second.AsUTF8String());
}

// A volume entry without "folder" fails every payload whose search reaches it;
// a payload found before it on the same volume loads.
TEST(PayloadEnumeration, AVolumeEntryWithoutFolderFailsOnlyThePayloadsThatReachIt) {
  testsupport::TempDir dir;
  Medium medium(dir.Path());
  medium.Add("Early", {"EARLY"});
  medium.Add("Late", {"LATE"});
  // Entries are searched in document order. "Early" matches the first entry and stops there;
  // "Late" has to pass the second, which lacks the attribute, before it could reach its own in
  // third place.
  medium.Setup(
      "<Setup><Media><Volume><Name>Disc 1</Name><Payloads>"
      "<Payload folder=\"Early\"/><Payload>nowhere</Payload><Payload folder=\"Late\"/>"
      "</Payloads></Volume></Media></Setup>");

  std::vector<std::shared_ptr<PayloadAccessor>> accessors;
  PayloadIteration::ProxyAndPayloadPaths failures;
  EXPECT_FALSE(PayloadIteration::LoadPayloadAccessors(
      FileSystemPath(medium.Payloads()), LoadSetup(medium),
      PayloadProxyFileConstants::kEitherProxyFile, accessors, failures));
  ASSERT_EQ(1u, accessors.size());
  EXPECT_EQ("EARLY", CodeOf(accessors[0]));
  ASSERT_EQ(1u, failures.size());
  EXPECT_EQ("Late.proxy.xml", Name(failures[0].first.AsUTF8String()));
}

}  // namespace
