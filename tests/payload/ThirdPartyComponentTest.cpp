/*
 * Checks how the third-party section of a payload's proxy XML is read through ProxyFileDataStore.
 * A test loads a document into a store, walks from ThirdPartyComponentData() down a chain of small
 * view objects, and compares the values at the leaves. The helpers above the tests turn those
 * views into plain strings, maps and pairs of bounds, so that a whole result can be compared at
 * once. A store has to be loaded before its views are read, and in each test it outlives the views
 * taken from it. Two tests read the sample payload, and the other two build short documents in
 * place for the edge cases.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PayloadFixtures.h"
#include "payload/PayloadProxyFileConstants.h"
#include "payload/ProxyFileDataStore.h"
#include "payload/ThirdPartyComponent.h"
#include "support/TestSystemRoot.h"

using payloadtest::LoadText;
using payloadtest::Medium;
using testsupport::TempDir;
using namespace PayloadProxy;
using StringMap = std::map<std::string, std::string>;
using Ranges = std::vector<std::pair<std::string, std::string>>;

namespace {

// Ends in a slash because file names are appended to it directly, both for the proxy and for the
// package it names.
const std::string kLegacyFolder = "payloads/LegacyConverter/";

// These helpers use EXPECT rather than ASSERT because gtest's ASSERT macros can only stand in
// functions that return void. A failed read is recorded against the test, which then goes on with
// whatever `out` holds.
std::string Text(XmlProperty view) {
  std::string out;
  EXPECT_TRUE(view.Get(out));
  return out;
}

std::string Text(XmlAttributeValue view) {
  std::string out;
  EXPECT_TRUE(view.Get(out));
  return out;
}

StringMap Get(XmlPropertyMap view) {
  StringMap out;
  EXPECT_TRUE(view.Get(out));
  return out;
}

// Flattens the records into (lower, upper) texts. The vector keeps their order and any repeats, so
// a comparison pins both, and the bounds stay text so that an absent or odd one shows as it was
// read.
Ranges Get(XmlComplexTypeList<ThirdPartyInstallSuccessRanges> view) {
  Ranges out;
  for (ThirdPartyInstallSuccessRanges& record : payloadtest::Records(view)) {
    out.emplace_back(Text(record.LowerBound()), Text(record.UpperBound()));
  }
  return out;
}

TEST(ThirdPartyComponentTest, ReadsTheWholeSectionOfTheSampleMedium) {
  ProxyFileDataStore store;
  ASSERT_TRUE(store.Load(Medium(kLegacyFolder + "LegacyConverter.proxy.xml")));

  // The payload is marked as not made for this installer by its first family.
  std::vector<SatisfiesProductInfoData> satisfies;
  auto inserter = std::back_inserter(satisfies);
  ASSERT_TRUE(store.Satisfies().Get(inserter));
  // Has to stop the test when the list is empty, since the next line indexes its first element.
  ASSERT_FALSE(satisfies.empty());
  EXPECT_EQ(PayloadProxyFileConstants::kNonNOLTPayloadFamilyName, Text(satisfies[0].Family()));

  ThirdPartyComponent component = store.ThirdPartyComponentData();
  ThirdPartyMetadata metadata = component.ThirdPartyMetadataData();
  EXPECT_EQ(PayloadProxyFileConstants::kThirdPartyTypeCfmApplication, Text(metadata.Type()));
  EXPECT_EQ("legacy-converter-setup.sh", Text(metadata.Name()));
  // Text() also expects the read to succeed, so this empty string is an answer and not a failed
  // read.
  EXPECT_EQ("", Text(metadata.NameScript()));
  EXPECT_EQ("0", Text(metadata.IsInstalledScript()));

  ThirdPartyArguments arguments = component.ThirdPartyArgumentsData();
  EXPECT_EQ("--", Text(arguments.Prefix()));
  EXPECT_EQ("=", Text(arguments.Delimiter()));
  // The extra parentheses keep the commas inside the braces from being taken as separators of the
  // macro's arguments.
  EXPECT_EQ((StringMap{{"mode", "silent"}, {"log", "install.log"}}),
            Get(arguments.ThirdPartyInstallArgumentsData().ThirdPartyArgumentsMap()));
  EXPECT_EQ((StringMap{{"mode", "remove"}}),
            Get(arguments.ThirdPartyUninstallArgumentsData().ThirdPartyArgumentsMap()));
  // An operation without arguments still reads successfully; it just gives an empty map.
  EXPECT_EQ(StringMap{}, Get(arguments.ThirdPartyRepairArgumentsData().ThirdPartyArgumentsMap()));

  ThirdPartySuccessCodes codes = component.ThirdPartySuccessCodesData();
  // A single code is a range with two equal bounds, such as "0" to "0". The order of the pairs
  // counts in this comparison.
  EXPECT_EQ((Ranges{{"0", "0"}, {"2", "3"}}), Get(codes.GetInstallSuccessRanges()));
  EXPECT_EQ((Ranges{{"0", "0"}}), Get(codes.GetRepairSuccessRanges()));
  EXPECT_EQ((Ranges{{"0", "0"}}), Get(codes.GetUninstallSuccessRanges()));

  ThirdPartyCapabilities capabilities = component.ThirdPartyCapabilitiesData();
  // The keys are locale names. The French text has a non-ASCII letter, so the bytes that come out
  // of the XML must match those of this literal.
  EXPECT_EQ((StringMap{{"en_US", "Legacy Converter is set up by its own installer."},
                       {"fr_FR", "Legacy Converter est installé par son propre programme."}}),
            Get(capabilities.ThirdPartyCapabilitiesInstallData().InstallMessage()));
  ThirdPartyCapabilitiesRepair repair = capabilities.ThirdPartyCapabilitiesRepairData();
  EXPECT_FALSE(repair.SupportsRepair());
  EXPECT_EQ((StringMap{{"en_US", "Legacy Converter cannot be repaired from here."}}),
            Get(repair.RepairMessage()));
  ThirdPartyCapabilitiesUninstall uninstall = capabilities.ThirdPartyCapabilitiesUninstallData();
  EXPECT_FALSE(uninstall.SupportsUninstall());
  EXPECT_EQ((StringMap{{"en_US", "Remove Legacy Converter with its own uninstaller."}}),
            Get(uninstall.UninstallMessage()));

  // The package that the section names lies beside the proxy and can be run.
  struct stat info {};
  // Asserted because `info` stays zeroed when stat fails, and the mode check below would then mean
  // nothing.
  ASSERT_EQ(0, stat(Medium(kLegacyFolder + Text(metadata.Name())).c_str(), &info));
  // Looks only at the file type and the owner's execute bit; the package is never started.
  EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR));
}

// A temporary dies at the end of its full expression, so after each declaration here only the last
// view of the chain and the store are left. Taking all five views before reading any of them would
// expose a view that still leaned on its parent.
TEST(ThirdPartyComponentTest, ViewsOutliveTheTemporariesTheyCameFrom) {
  ProxyFileDataStore store;
  ASSERT_TRUE(store.Load(Medium(kLegacyFolder + "LegacyConverter.proxy.xml")));
  // Each of these is taken from a view that is gone by the next line.
  ThirdPartyMetadata metadata = store.ThirdPartyComponentData().ThirdPartyMetadataData();
  ThirdPartyInstallArguments install =
      store.ThirdPartyComponentData().ThirdPartyArgumentsData().ThirdPartyInstallArgumentsData();
  XmlComplexTypeList<ThirdPartyInstallSuccessRanges> ranges =
      store.ThirdPartyComponentData().ThirdPartySuccessCodesData().GetInstallSuccessRanges();
  XmlPropertyMap messages = store.ThirdPartyComponentData()
                                .ThirdPartyCapabilitiesData()
                                .ThirdPartyCapabilitiesInstallData()
                                .InstallMessage();
  ThirdPartyCapabilitiesRepair repair = store.ThirdPartyComponentData()
                                            .ThirdPartyCapabilitiesData()
                                            .ThirdPartyCapabilitiesRepairData();

  EXPECT_EQ("cfmApplication", Text(metadata.Type()));
  // operator[] gives an empty string for a missing key, so a lost argument fails the comparison
  // instead of throwing.
  EXPECT_EQ("silent", Get(install.ThirdPartyArgumentsMap())["mode"]);
  EXPECT_EQ((Ranges{{"0", "0"}, {"2", "3"}}), Get(ranges));
  EXPECT_EQ(2u, Get(messages).size());
  EXPECT_FALSE(repair.SupportsRepair());
}

// Both flags go through the same six cases. "true" is refused although it reads as a yes, and "1x"
// shows that a leading 1 is not enough: the whole value has to match.
TEST(ThirdPartyComponentTest, AnOperationIsSupportedOnlyByTheFlagOne) {
  struct Case {
    const char* attribute;  // null: no attribute
    bool supported;
  } cases[] = {
      {"1", true}, {"0", false}, {"", false}, {"true", false}, {"1x", false}, {nullptr, false},
  };
  for (const Case& c : cases) {
    // A new directory and store for each case, so that nothing loaded for one can answer for the
    // next.
    TempDir dir;
    ProxyFileDataStore store;
    // Gives, for example, ` isRepairable="1"` with the leading space that separates it from the
    // element name. For the null case it gives nothing, which leaves a bare <Repair/>.
    auto attribute = [&](const char* name) {
      return c.attribute ? std::string(" ") + name + "=\"" + c.attribute + "\"" : std::string();
    };
    ASSERT_TRUE(LoadText(store, dir,
                         "<PayloadInfo><ThirdPartyComponent><Capabilities>"
                         "<Repair" +
                             attribute("isRepairable") +
                             "/>"
                             "<Uninstall" +
                             attribute("isUninstallable") +
                             "/>"
                             "</Capabilities></ThirdPartyComponent></PayloadInfo>"));
    ThirdPartyCapabilities capabilities =
        store.ThirdPartyComponentData().ThirdPartyCapabilitiesData();
    // Gives the null case a readable label in failure messages.
    const char* name = c.attribute ? c.attribute : "(absent)";
    EXPECT_EQ(c.supported, capabilities.ThirdPartyCapabilitiesRepairData().SupportsRepair())
        << name;
    EXPECT_EQ(c.supported, capabilities.ThirdPartyCapabilitiesUninstallData().SupportsUninstall())
        << name;
  }
}

// The document mixes valid items with ones to be passed over: an argument without a name, a second
// argument with a name already used, and elements called Other in both lists.
TEST(ThirdPartyComponentTest, RangesAndArgumentsKeepOnlyTheirItems) {
  TempDir dir;
  ProxyFileDataStore store;
  ASSERT_TRUE(LoadText(store, dir,
                       "<PayloadInfo><ThirdPartyComponent>"
                       "<Arguments><Install>"
                       "<Argument name=\"a\">1</Argument><Argument>no name</Argument>"
                       "<Argument name=\"a\">2</Argument><Other name=\"b\">3</Other>"
                       "</Install></Arguments>"
                       "<SuccessCodes><Install>"
                       "<Range lowerBound=\"5\" upperBound=\"3\"/><Other lowerBound=\"9\"/>"
                       "<Range upperBound=\"7\"/>"
                       "</Install></SuccessCodes>"
                       "</ThirdPartyComponent></PayloadInfo>"));
  ThirdPartyComponent component = store.ThirdPartyComponentData();
  // "a" is written twice, with 1 and then 2, and the first value is the one kept. The nameless
  // argument and the Other element leave no entry.
  EXPECT_EQ((StringMap{{"a", "1"}}), Get(component.ThirdPartyArgumentsData()
                                             .ThirdPartyInstallArgumentsData()
                                             .ThirdPartyArgumentsMap()));
  // The model reports the bounds as written; judging them is left to its users.
  EXPECT_EQ((Ranges{{"5", "3"}, {"", "7"}}),
            Get(component.ThirdPartySuccessCodesData().GetInstallSuccessRanges()));
  // SuccessCodes has no Repair element here, and that reads as an empty list rather than an error.
  EXPECT_EQ(Ranges{}, Get(component.ThirdPartySuccessCodesData().GetRepairSuccessRanges()));
}

}  // namespace
