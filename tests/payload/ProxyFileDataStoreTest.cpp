/*
 * Loads proxy XML into a ProxyFileDataStore and checks what its element views and its platform and
 * language queries give back. The Get and Text helpers turn a view into a plain map, list or
 * string and expect the read itself to succeed, so the tests compare values only. Some tests read
 * sample files; others wrap a fragment of XML with Proxy and load it through LoadText and a
 * temporary folder. Output variables mostly start with a wrong value, so a query that leaves them
 * untouched is noticed. Each test makes its own stores, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PayloadFixtures.h"
#include "foundation/Base64.h"
#include "payload/PayloadProxyFileConstants.h"
#include "payload/ProxyFileDataStore.h"
#include "support/TestSystemRoot.h"

using PayloadProxy::ProxyFileDataStore;
using payloadtest::LoadText;
using payloadtest::Medium;
using payloadtest::SavedText;
using payloadtest::Variant;
using testsupport::ReadFile;
using testsupport::TempDir;
using StringMap = std::map<std::string, std::string>;
using StringList = std::vector<std::string>;

namespace {

const std::string kStudioProxy = "payloads/SampleStudio/SampleStudio.proxy.xml";
// Must stay equal to the VeltoCode inside the sample proxy, because the first test compares the
// two.
const std::string kStudioCode = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";

// Joins the parts as they are, without escaping, so the body must be well-formed XML. Root
// attributes need their own leading space: " version=\"7\"" gives <PayloadInfo version="7">, while
// without the space the tag name itself would change.
std::string Proxy(const std::string& body, const std::string& rootAttributes = "") {
  return "<?xml version=\"1.0\"?>\n<PayloadInfo" + rootAttributes + ">" + body + "</PayloadInfo>";
}

// The map starts with an entry that no proxy holds. Comparing the result with an exact map
// therefore also shows that the view clears its output instead of merging into it.
StringMap Get(XmlPropertyMap view) {
  StringMap out{{"stale", "entry"}};
  EXPECT_TRUE(view.Get(out));
  return out;
}

// Collects through an output iterator into an empty vector, so the result is just what the view
// emitted, in its order and with its duplicates.
StringList Get(XmlPropertyList view) {
  StringList out;
  auto inserter = std::back_inserter(out);
  EXPECT_TRUE(view.Get(inserter));
  return out;
}

// The items returned here are record views themselves; their fields still go through Text to
// become strings.
template <typename T>
std::vector<T> Get(XmlComplexTypeList<T> view) {
  return payloadtest::Records(view);
}

// An absent element must read as success with an empty string. Starting from "stale" makes a view
// that returns true but never writes its output fail a comparison with "".
std::string Text(XmlProperty view) {
  std::string out = "stale";
  EXPECT_TRUE(view.Get(out));
  return out;
}

// Same contract for attributes: an absent one reads as success and empty text.
std::string Text(XmlAttributeValue view) {
  std::string out = "stale";
  EXPECT_TRUE(view.Get(out));
  return out;
}

// A failed decode drops the bytes decoded so far and returns a marker, so a comparison with the
// expected text fails and the message shows why.
std::string DecodeBase64(const std::string& text) {
  std::string bytes;
  bool ok = false;
  QRN::Base64Decode(text.begin(), text.end(), std::back_inserter(bytes), ok);
  return ok ? bytes : "<not Base64>";
}

TEST(ProxyFileDataStoreTest, ReadsEveryElementOfTheFullProxy) {
  auto store = std::make_shared<ProxyFileDataStore>();
  // Every check below reads this document, so a failed load ends the test here instead of
  // producing a long row of failures.
  ASSERT_TRUE(store->Load(Medium(kStudioProxy)));

  EXPECT_EQ("1.0", Text(store->Version()));
  // Whole maps are compared, so an unexpected extra property fails the test just as a lost one
  // does.
  EXPECT_EQ((StringMap{{"VeltoCode", kStudioCode},
                       {"ProductName", "Sample Studio"},
                       {"ProductVersion", "2.0.1"},
                       {"ProductKind", "driver"}}),
            Get(store->InstallerProperties()));
  EXPECT_EQ((StringMap{{"Created", "20260301.m.42"}, {"Branch", "main"}}), Get(store->BuildInfo()));
  EXPECT_EQ((StringList{"en_US", "fr_FR", "de_DE"}), Get(store->Languages()));
  EXPECT_EQ((StringList{"{0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9}"}), Get(store->Upgrades()));
  EXPECT_EQ((StringList{"{F0E1D2C3-B4A5-4968-8776-655443322110}",
                        "{1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D}"}),
            Get(store->Conflicts()));
  EXPECT_EQ((StringMap{{"OSX", "0"}, {"Win32", "1"}}), Get(store->SuppressUninstaller()));

  StringMap eulas = Get(store->EULAFiles());
  // Checked before the lookups, because operator[] on a map inserts an empty entry for a key that
  // is not there and so would hide a lost language.
  ASSERT_EQ(2u, eulas.size());
  EXPECT_EQ("Sample Studio licence agreement: use it kindly.\n", DecodeBase64(eulas["en_US"]));
  EXPECT_EQ("Contrat de licence de Sample Studio : utilisez-le avec soin.\n",
            DecodeBase64(eulas["fr_FR"]));

  auto satisfies = Get(store->Satisfies());
  // The size checks in this test are assertions because indexing an empty vector is undefined
  // behaviour; the test has to stop before satisfies[0].
  ASSERT_EQ(1u, satisfies.size());
  EXPECT_EQ("Studio", Text(satisfies[0].Family()));
  EXPECT_EQ("Sample Studio", Text(satisfies[0].ProductName()));
  EXPECT_EQ("2.0", Text(satisfies[0].Version()));

  auto required = Get(store->Requires());
  ASSERT_EQ(1u, required.size());
  EXPECT_EQ("Fonts", Text(required[0].Family()));
  EXPECT_EQ("Sample Studio Fonts", Text(required[0].ProductName()));
  EXPECT_EQ("2.0", Text(required[0].MinVersion()));
  // Flags and sizes come back from the views as the text of the document, here "0" and not false;
  // turning them into values is left to the store's queries.
  EXPECT_EQ("0", Text(required[0].Visible()));

  auto destinations = Get(store->InstallDestinationData());
  ASSERT_EQ(1u, destinations.size());
  EXPECT_EQ("[VeltoProgramFiles]", Text(destinations[0].Root()));
  EXPECT_EQ("2097152", Text(destinations[0].TotalSize()));
  EXPECT_EQ("/Sample Studio 2/Plug-ins/Filters/Soft Focus.plugin",
            Text(destinations[0].MaxPathComponent()));

  auto streams = Get(store->StreamNodes());
  ASSERT_EQ(1u, streams.size());
  EXPECT_EQ("readme", Text(streams[0].StreamName()));
  EXPECT_EQ("ReadMe.txt", Text(streams[0].FileName()));
  EXPECT_EQ("text/plain", Text(streams[0].StreamMeta()));
  EXPECT_EQ("Read me first.\n", DecodeBase64(streams[0].GetValue()));

  EXPECT_EQ("0 errors", Text(store->ManifestErrors()));
  // The JSON is compared as one string, so even a change in spacing or key order within the sample
  // would fail here.
  EXPECT_EQ("{\"minOSVersion\":\"10.4.6\",\"minMemoryMB\":512}",
            Text(store->SystemRequirementsJSON()));
  EXPECT_EQ("1", Text(store->UserPreferencesFlag()));
  // A native payload has no third party section.
  EXPECT_EQ("", Text(store->ThirdPartyComponentData().ThirdPartyMetadataData().Type()));
}

TEST(ProxyFileDataStoreTest, AnswersEveryQueryOnTheFullProxy) {
  ProxyFileDataStore store;
  ASSERT_TRUE(store.Load(Medium(kStudioProxy)));

  std::string folder, folderName;
  bool isFixed = false;
  ASSERT_TRUE(store.GetInstallDirInfoForPlatform(PayloadProxyFileConstants::kPlatformCurrent,
                                                 folder, folderName, isFixed));
  EXPECT_EQ("[VeltoProgramFiles]", folder);
  EXPECT_EQ("Sample Studio 2", folderName);
  EXPECT_TRUE(isFixed);
  // The outputs are reused without a reset. The name going from "Sample Studio 2" to "Sample
  // Studio" and the flag from true to false show that the fallback record overwrites all that the
  // exact one had set.
  ASSERT_TRUE(store.GetInstallDirInfoForPlatform("Win32", folder, folderName, isFixed));
  EXPECT_EQ("Sample Studio", folderName);  // the Default record
  EXPECT_FALSE(isFixed);

  std::map<std::string, bool> processes{{"stale", true}};
  EXPECT_TRUE(store.GetConflictingProcessesForPlatform("OSX", processes));
  EXPECT_EQ((std::map<std::string, bool>{{"Sample Studio", true}, {"Sample Studio Helper", false}}),
            processes);
  // A platform with no process records is a success with no processes, and the two entries from
  // the call before must be gone.
  EXPECT_TRUE(store.GetConflictingProcessesForPlatform("Win32", processes));
  EXPECT_TRUE(processes.empty());

  std::map<std::string, StringMap> info{{"stale", {}}};
  // The count is that of the known child names, not of the texts found: it is 8 here with four
  // children filled, and also 8 further down for a proxy without any AddRemoveInfo.
  EXPECT_EQ(8u, store.GetAllAddRemoveInfoData(info));
  std::map<std::string, StringMap> expected;
  for (const std::string& child : PayloadProxyFileConstants::addRemoveInfoChildren) {
    // The bare operator[] is there for its side effect: it creates an empty map for the child.
    // Children without texts must be present in the result, only empty.
    expected[child];
  }
  expected["DisplayName"] = {{"en_US", "Sample Studio 2"}, {"fr_FR", "Sample Studio 2 (français)"}};
  expected["DisplayVersion"] = {{"en_US", "2.0.1"}};
  expected["SupportURL"] = {{"en_US", "http://support.example.com/sample-studio"}};
  expected["EstimatedSize"] = {{"en_US", "2048"}};
  EXPECT_EQ(expected, info);

  StringMap properties{{"AddRemoveInfoDriverVeltoCode", "kept"}, {"other", "x"}};
  // Five is the four en_US texts plus one for the driver code. The driver key already in the map
  // counts too, yet keeps its value "kept" instead of taking kStudioCode.
  EXPECT_EQ(5u, store.GetAddRemoveInfoForLanguage(kStudioCode, "en_US", properties));
  // Keys are the prefix "AddRemoveInfo" followed by the child name. The unrelated key "other"
  // survives, so this query adds to the caller's map, unlike the ones that replace it.
  EXPECT_EQ((StringMap{{"AddRemoveInfoDisplayName", "Sample Studio 2"},
                       {"AddRemoveInfoDisplayVersion", "2.0.1"},
                       {"AddRemoveInfoSupportURL", "http://support.example.com/sample-studio"},
                       {"AddRemoveInfoEstimatedSize", "2048"},
                       {"AddRemoveInfoDriverVeltoCode", "kept"},
                       {"other", "x"}}),
            properties);

  // The flag goes true, false, true, false through the three calls, so each call has to write it.
  // "Linux" is not listed and still succeeds, with false.
  bool suppress = true;
  EXPECT_TRUE(store.GetSuppressUninstallerForPlatform("OSX", suppress));
  EXPECT_FALSE(suppress);
  EXPECT_TRUE(store.GetSuppressUninstallerForPlatform("Win32", suppress));
  EXPECT_TRUE(suppress);
  EXPECT_TRUE(store.GetSuppressUninstallerForPlatform("Linux", suppress));
  EXPECT_FALSE(suppress);

  bool independent = false;
  EXPECT_TRUE(store.IsLanguageIndependent(independent));
  EXPECT_FALSE(independent);
}

TEST(ProxyFileDataStoreTest, TheImageRootProxyReadsAsTheMediumProxy) {
  TempDir dir;
  ProxyFileDataStore outside, inside;
  ASSERT_TRUE(outside.Load(Medium(kStudioProxy)));
  ASSERT_TRUE(inside.Load(Medium("payloads/SampleStudio/SampleStudio.image/Proxy.xml")));
  // Compares the saved form of both documents, which covers elements that have no view of their
  // own in these tests.
  EXPECT_EQ(SavedText(outside, dir), SavedText(inside, dir));

  // The mini proxy and the full "Proxy.xml" of its image name the same payload.
  ProxyFileDataStore mini, image;
  ASSERT_TRUE(mini.Load(Medium("payloads/SampleFonts/SampleFonts.boot.xml")));
  ASSERT_TRUE(image.Load(Medium("payloads/SampleFonts/SampleFonts.image/Proxy.xml")));
  EXPECT_EQ(Get(mini.InstallerProperties()), Get(image.InstallerProperties()));
  std::string folder, folderName;
  bool isFixed = false;
  // The same query fails on the mini proxy and succeeds on the image's, so a matching VeltoCode
  // does not mean that both files can answer every question.
  EXPECT_FALSE(mini.GetInstallDirInfoForPlatform("OSX", folder, folderName, isFixed));
  ASSERT_TRUE(image.GetInstallDirInfoForPlatform("OSX", folder, folderName, isFixed));
  EXPECT_EQ("[FontsFolder]", folder);
  EXPECT_TRUE(isFixed);
}

TEST(ProxyFileDataStoreTest, MissingElementsReadEmptyAndLeaveTheDocumentAlone) {
  TempDir dir;
  // A mini proxy that holds nothing but the payload's identity.
  std::string const path = dir.Path() + "/Minimal.boot.xml";
  testsupport::WriteFile(path,
                         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<PayloadInfo version=\"1.0\">\n"
                         "  <InstallerProperties>\n"
                         "    <Property name=\"VeltoCode\">{A1E0B7C4-2D3F-4B59-8C61-7E9F0A1B2C3D}"
                         "</Property>\n"
                         "    <Property name=\"ProductName\">Sample Studio Fonts</Property>\n"
                         "  </InstallerProperties>\n"
                         "  <Languages languageIndependent=\"1\">\n"
                         "    <Language>en_US</Language>\n"
                         "  </Languages>\n"
                         "</PayloadInfo>\n");
  ProxyFileDataStore store;
  ASSERT_TRUE(store.Load(path));
  // Saved before the first read, so the comparison at the end shows that asking for absent
  // elements did not create them in the document.
  const std::string before = SavedText(store, dir);

  EXPECT_EQ(StringMap{}, Get(store.EULAFiles()));
  EXPECT_EQ(StringMap{}, Get(store.SuppressUninstaller()));
  EXPECT_EQ(StringList{}, Get(store.Upgrades()));
  EXPECT_EQ(StringList{}, Get(store.Conflicts()));
  EXPECT_TRUE(Get(store.Requires()).empty());
  EXPECT_TRUE(Get(store.InstallDestinationData()).empty());
  EXPECT_TRUE(Get(store.StreamNodes()).empty());
  EXPECT_EQ("", Text(store.ManifestErrors()));
  EXPECT_EQ("", Text(store.SystemRequirementsJSON()));
  EXPECT_EQ("", Text(store.UserPreferencesFlag()));
  PayloadProxy::ThirdPartyComponent component = store.ThirdPartyComponentData();
  EXPECT_EQ("", Text(component.ThirdPartyMetadataData().Name()));
  EXPECT_EQ("", Text(component.ThirdPartyArgumentsData().Prefix()));
  // Each step of this chain starts from an element that is absent too, so views must be able to
  // stand on a parent that does not exist.
  EXPECT_EQ(StringMap{}, Get(component.ThirdPartyArgumentsData()
                                 .ThirdPartyInstallArgumentsData()
                                 .ThirdPartyArgumentsMap()));
  EXPECT_TRUE(Get(component.ThirdPartySuccessCodesData().GetInstallSuccessRanges()).empty());
  EXPECT_FALSE(
      component.ThirdPartyCapabilitiesData().ThirdPartyCapabilitiesRepairData().SupportsRepair());

  std::string folder = "stale", folderName = "stale";
  bool isFixed = true;
  // Without an exact or a Default record the query fails, and it still resets all three outputs,
  // so a caller does not go on with values of an earlier call.
  EXPECT_FALSE(store.GetInstallDirInfoForPlatform("OSX", folder, folderName, isFixed));
  EXPECT_EQ("", folder);
  EXPECT_EQ("", folderName);
  EXPECT_FALSE(isFixed);
  std::map<std::string, bool> processes{{"stale", true}};
  EXPECT_TRUE(store.GetConflictingProcessesForPlatform("OSX", processes));
  EXPECT_TRUE(processes.empty());
  std::map<std::string, StringMap> info;
  EXPECT_EQ(8u, store.GetAllAddRemoveInfoData(info));
  for (const auto& [child, values] : info) EXPECT_TRUE(values.empty()) << child;
  StringMap properties;
  // No texts exist, so the one entry counted is the driver code, added because the map has no such
  // key yet.
  EXPECT_EQ(1u, store.GetAddRemoveInfoForLanguage("{driver}", "en_US", properties));
  EXPECT_EQ((StringMap{{"AddRemoveInfoDriverVeltoCode", "{driver}"}}), properties);
  // With no driver code and no language there is nothing to add, so the count is 0.
  EXPECT_EQ(0u, store.GetAddRemoveInfoForLanguage("", "", properties));

  EXPECT_EQ(before, SavedText(store, dir));
}

TEST(ProxyFileDataStoreTest, AStoreWithoutDocumentReadsEmpty) {
  TempDir dir;
  ProxyFileDataStore store;
  // Nothing creates this file, so the load fails and the store has no root element. The reads
  // below must cope with that and give the same empty answers as for absent elements.
  ASSERT_FALSE(store.Load(dir.Path() + "/missing.proxy.xml"));
  EXPECT_EQ("", Text(store.Version()));
  EXPECT_EQ(StringMap{}, Get(store.InstallerProperties()));
  EXPECT_EQ(StringList{}, Get(store.Languages()));
  EXPECT_TRUE(Get(store.Satisfies()).empty());
  EXPECT_EQ("", Text(store.ThirdPartyComponentData().ThirdPartyMetadataData().Type()));
  bool independent = false;
  EXPECT_TRUE(store.IsLanguageIndependent(independent));
  EXPECT_FALSE(independent);
  std::string folder, folderName;
  bool isFixed = false;
  // Unlike the views, this query reports failure when it has no record to answer from.
  EXPECT_FALSE(store.GetInstallDirInfoForPlatform("OSX", folder, folderName, isFixed));
}

TEST(ProxyFileDataStoreTest, AMalformedFileFailsClearlyAndChangesNothing) {
  const std::string broken = Variant("malformed-proxy/payloads/Broken/Broken.proxy.xml");
  const std::string bytes = ReadFile(broken);
  // Guards the comparison at the end: if the sample could not be read, two empty strings would
  // match and prove nothing.
  ASSERT_FALSE(bytes.empty());

  ProxyFileDataStore store;
  // A good document comes first, so that the failed load after it has something to discard.
  ASSERT_TRUE(store.Load(Medium(kStudioProxy)));
  std::string error;
  EXPECT_FALSE(store.Load(broken, error));
  // rfind with position 0 can match only at the start, so this is a prefix test: the message must
  // begin with the path and the line number 8, while the parser's wording after that is left open.
  EXPECT_EQ(0u, error.rfind(broken + ":8: ", 0)) << error;
  // Nothing of the earlier file, nor half of the broken one, is left to read.
  EXPECT_EQ(nullptr, store.GetRootBackingObject());
  EXPECT_EQ(StringMap{}, Get(store.InstallerProperties()));
  EXPECT_EQ(bytes, ReadFile(broken));

  // The store is usable again afterwards.
  ASSERT_TRUE(store.Load(Variant("malformed-proxy/payloads/Intact/Intact.proxy.xml")));
  EXPECT_EQ("Intact Payload", Get(store.InstallerProperties())["ProductName"]);
}

TEST(ProxyFileDataStoreTest, LoadsAnyRootElementAndReadsItsChildren) {
  TempDir dir;
  ProxyFileDataStore store;
  // The root's name is not checked on loading; the version attribute and the child elements are
  // looked up on whatever element is the root.
  ASSERT_TRUE(LoadText(store, dir,
                       "<Other version=\"7\"><InstallerProperties>"
                       "<Property name=\"VeltoCode\">{x}</Property>"
                       "</InstallerProperties></Other>"));
  EXPECT_EQ("7", Text(store.Version()));
  EXPECT_EQ((StringMap{{"VeltoCode", "{x}"}}), Get(store.InstallerProperties()));
}

TEST(ProxyFileDataStoreTest, MapsSkipEmptyKeysAndKeepTheFirstOfAKey) {
  TempDir dir;
  ProxyFileDataStore store;
  // Of the two "A" entries the first stays. An absent name and an empty one are both skipped, as
  // is the Other element. "a" is a key of its own, since case counts. The second
  // InstallerProperties element is not read, so "C" does not appear.
  ASSERT_TRUE(LoadText(store, dir,
                       Proxy("<InstallerProperties>"
                             "<Property name=\"A\">first</Property>"
                             "<Property>no key</Property>"
                             "<Property name=\"\">empty key</Property>"
                             "<Other name=\"B\">other item name</Other>"
                             "<Property name=\"A\">second</Property>"
                             "<Property name=\"a\">lower case</Property>"
                             "</InstallerProperties>"
                             "<InstallerProperties><Property name=\"C\">2nd element</Property>"
                             "</InstallerProperties>")));
  EXPECT_EQ((StringMap{{"A", "first"}, {"a", "lower case"}}), Get(store.InstallerProperties()));
}

TEST(ProxyFileDataStoreTest, InstallDirPicksTheExactPlatformElseTheLastDefault) {
  TempDir dir;
  ProxyFileDataStore store;
  // The two Default records tell the two lookups apart. Asking for "Default" is an exact match and
  // stops at the first, "A"; asking for "Win32" finds no match and ends with the last, "C". The
  // OSX record has no folderName, which must read as empty and not borrow one from a Default.
  ASSERT_TRUE(LoadText(store, dir,
                       Proxy("<InstallDir>"
                             "<Platform name=\"Default\" folderName=\"a\">A</Platform>"
                             "<Platform name=\"OSX\" isFixed=\"1\">B</Platform>"
                             "<Platform name=\"Default\" folderName=\"c\">C</Platform>"
                             "<Other name=\"Win32\">not a record</Other>"
                             "</InstallDir>")));
  struct Case {
    const char* platform;
    const char* folder;
    const char* folderName;
    bool fixed;
  } cases[] = {
      {"OSX", "B", "", true},
      {"Win32", "C", "c", false},    // the last Default, not the Other element
      {"Default", "A", "a", false},  // an exact match wins at once
      {"osx", "C", "c", false},      // names are case-sensitive
  };
  for (const Case& c : cases) {
    std::string folder = "stale", folderName = "stale";
    // Starts as the opposite of the expected flag, so each row proves that the query wrote it.
    bool fixed = !c.fixed;
    ASSERT_TRUE(store.GetInstallDirInfoForPlatform(c.platform, folder, folderName, fixed))
        << c.platform;
    EXPECT_EQ(c.folder, folder) << c.platform;
    EXPECT_EQ(c.folderName, folderName) << c.platform;
    EXPECT_EQ(c.fixed, fixed) << c.platform;
  }
}

// Only the first character is looked at, with no trimming and no number parsing: "1abc" and "10"
// are true, while " 1" and "01" are false although a number parser could read both as 1.
TEST(ProxyFileDataStoreTest, IsFixedIsTrueWhenItsFirstCharacterIsOne) {
  struct Case {
    const char* attribute;  // null: no attribute
    bool fixed;
  } cases[] = {
      {"1", true},     {"1abc", true}, {"10", true},  {"0", false},     {"", false},
      {"true", false}, {" 1", false},  {"01", false}, {nullptr, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ProxyFileDataStore store;
    // A null row leaves the attribute out, which is a different document from isFixed="". The null
    // test must come first, as joining a null pointer to a string is undefined.
    std::string attribute = c.attribute ? std::string(" isFixed=\"") + c.attribute + "\"" : "";
    ASSERT_TRUE(LoadText(
        store, dir,
        Proxy("<InstallDir><Platform name=\"OSX\"" + attribute + ">X</Platform></InstallDir>")));
    std::string folder, folderName;
    bool fixed = !c.fixed;
    ASSERT_TRUE(store.GetInstallDirInfoForPlatform("OSX", folder, folderName, fixed));
    EXPECT_EQ(c.fixed, fixed) << (c.attribute ? c.attribute : "(absent)");
  }
}

// Here the whole text must convert, unlike isFixed: "1x" and " 1" are false, and "2", "-1" and
// "+3" are true because any value but zero counts.
TEST(ProxyFileDataStoreTest, LanguageIndependentIsANonZeroDecimalInteger) {
  struct Case {
    const char* attribute;  // null: no attribute
    bool independent;
  } cases[] = {
      {"1", true},  {"2", true},      {"-1", true},           {"+3", true},
      {"0", false}, {"true", false},  {"1x", false},          {" 1", false},
      {"", false},  {nullptr, false}, {"99999999999", false},  // out of range does not convert
  };
  for (const Case& c : cases) {
    TempDir dir;
    ProxyFileDataStore store;
    std::string attribute =
        c.attribute ? std::string(" languageIndependent=\"") + c.attribute + "\"" : "";
    // An empty Languages element is enough, since the query reads the attribute and not the list
    // of languages.
    ASSERT_TRUE(LoadText(store, dir, Proxy("<Languages" + attribute + "/>")));
    const char* name = c.attribute ? c.attribute : "(absent)";
    // Has to start as false: the query can set the flag but does not clear it, so a caller that
    // passes an uninitialised or reused flag could get a wrong answer. The return value does not
    // help, as it is true even for text that does not convert.
    bool independent = false;
    EXPECT_TRUE(store.IsLanguageIndependent(independent)) << name;
    EXPECT_EQ(c.independent, independent) << name;
    // A value that does not make the payload independent leaves the caller's flag.
    independent = true;
    EXPECT_TRUE(store.IsLanguageIndependent(independent)) << name;
    EXPECT_TRUE(independent) << name;
  }
  // The mini proxy of the sample medium says 1.
  ProxyFileDataStore fonts;
  ASSERT_TRUE(fonts.Load(Medium("payloads/SampleFonts/SampleFonts.boot.xml")));
  bool independent = false;
  EXPECT_TRUE(fonts.IsLanguageIndependent(independent));
  EXPECT_TRUE(independent);
}

TEST(ProxyFileDataStoreTest, AProcessIsBlockingWhenAnyOfItsRecordsSaysSo) {
  TempDir dir;
  ProxyFileDataStore store;
  // A has 0 then 1 and B has 1 then 0; both end up blocking, so neither the first nor the last
  // record decides. C without the attribute, "yes" and "1x" do not block but are still listed. F
  // is not a Process element and G belongs to another platform, so both stay out.
  ASSERT_TRUE(LoadText(store, dir,
                       Proxy("<ConflictingProcesses><OSX>"
                             "<Process blocking=\"0\">A</Process>"
                             "<Process blocking=\"1\">A</Process>"
                             "<Process blocking=\"1\">B</Process>"
                             "<Process blocking=\"0\">B</Process>"
                             "<Process>C</Process>"
                             "<Process blocking=\"yes\">D</Process>"
                             "<Process blocking=\"1x\">E</Process>"
                             "<Other blocking=\"1\">F</Other>"
                             "</OSX><Win32><Process blocking=\"1\">G</Process></Win32>"
                             "</ConflictingProcesses>")));
  std::map<std::string, bool> processes;
  EXPECT_TRUE(store.GetConflictingProcessesForPlatform("OSX", processes));
  EXPECT_EQ((std::map<std::string, bool>{
                {"A", true}, {"B", true}, {"C", false}, {"D", false}, {"E", false}}),
            processes);
  // An empty platform name matches nothing and counts as success; the five entries from before are
  // cleared.
  EXPECT_TRUE(store.GetConflictingProcessesForPlatform("", processes));
  EXPECT_TRUE(processes.empty());
}

TEST(ProxyFileDataStoreTest, AddRemoveInfoValuesByLanguage) {
  TempDir dir;
  ProxyFileDataStore store;
  ASSERT_TRUE(LoadText(store, dir,
                       Proxy("<AddRemoveInfo>"
                             "<DisplayName><Value lang=\"\">no language</Value>"
                             "<Value lang=\"en_US\">first</Value>"
                             "<Value lang=\"en_US\">second</Value></DisplayName>"
                             "<Comments><Value lang=\"fr_FR\">remarque</Value></Comments>"
                             "<Unknown><Value lang=\"en_US\">not a child name</Value></Unknown>"
                             "</AddRemoveInfo>")));
  // Builds the view directly on the root element, because the lookup of a single text by child and
  // language is tested on the view and not through the store.
  PayloadProxy::AddRemoveInfo info("AddRemoveInfo", store.GetRootBackingObject(),
                                   store.GetRootBackingObject()->GetDocument());
  // A miss returns false and leaves the text alone. The row with an empty language misses although
  // the document has a Value with lang="", so such a value cannot be reached this way.
  struct Case {
    const char* child;
    const char* language;
    bool found;
    const char* text;
  } cases[] = {
      {"DisplayName", "en_US", true, "first"},
      {"DisplayName", "", false, "unchanged"},
      {"DisplayName", "fr_FR", false, "unchanged"},
      {"Comments", "fr_FR", true, "remarque"},
      {"", "en_US", false, "unchanged"},
      {"AboutURL", "en_US", false, "unchanged"},
  };
  for (const Case& c : cases) {
    std::string text = "unchanged";
    EXPECT_EQ(c.found, info.GetAddRemoveInfoValue(c.child, c.language, text))
        << c.child << "/" << c.language;
    EXPECT_EQ(c.text, text) << c.child << "/" << c.language;
  }

  std::map<std::string, StringMap> all;
  EXPECT_EQ(8u, store.GetAllAddRemoveInfoData(all));
  // The value with the empty language is left out, and of the two en_US values the first one
  // stays, as in the single lookup above.
  EXPECT_EQ((StringMap{{"en_US", "first"}}), all["DisplayName"]);
  EXPECT_EQ(0u, all.count("Unknown"));

  // Texts of the language replace what is there; without a driver code no
  // driver key is added.
  StringMap properties{{"AddRemoveInfoComments", "old"}};
  // Only Comments has a French text, so the count is 1; DisplayName adds no key, since there is no
  // fallback to its en_US text.
  EXPECT_EQ(1u, store.GetAddRemoveInfoForLanguage("", "fr_FR", properties));
  EXPECT_EQ((StringMap{{"AddRemoveInfoComments", "remarque"}}), properties);
}

// The return value and the flag say different things: a platform that is not listed succeeds with
// false, while bad text fails and also gives false. In the fourth row OSX has a valid 1, yet the
// "yes" of Win32 makes the whole query fail.
TEST(ProxyFileDataStoreTest, SuppressUninstallerFailsOnAnyTextThatIsNoFlag) {
  struct Case {
    const char* name;
    const char* body;
    const char* platform;
    bool result;
    bool suppress;
  } cases[] = {
      {"set", "<Platform name=\"OSX\">1</Platform>", "OSX", true, true},
      {"cleared", "<Platform name=\"OSX\">0</Platform>", "OSX", true, false},
      {"not listed", "<Platform name=\"Win32\">1</Platform>", "OSX", true, false},
      {"word for another platform",
       "<Platform name=\"OSX\">1</Platform><Platform name=\"Win32\">yes</Platform>", "OSX", false,
       false},
      {"empty text", "<Platform name=\"OSX\"></Platform>", "OSX", false, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ProxyFileDataStore store;
    ASSERT_TRUE(
        LoadText(store, dir,
                 Proxy(std::string("<SuppressUninstaller>") + c.body + "</SuppressUninstaller>")));
    // Starting from the opposite value shows that the flag is written on failure too: the failing
    // rows begin with true and must end with false.
    bool suppress = !c.suppress;
    EXPECT_EQ(c.result, store.GetSuppressUninstallerForPlatform(c.platform, suppress)) << c.name;
    EXPECT_EQ(c.suppress, suppress) << c.name;
  }
}

TEST(ProxyFileDataStoreTest, ListsKeepDocumentOrderAndOnlyTheirItems) {
  TempDir dir;
  ProxyFileDataStore store;
  // ja_JP appears twice on purpose: a list view must keep both. The Lang and Other elements sit
  // between real items to show that they are skipped without ending the list.
  ASSERT_TRUE(LoadText(store, dir,
                       Proxy("<Languages><Language>ja_JP</Language><Lang>xx</Lang>"
                             "<Language>en_US</Language><Language>ja_JP</Language></Languages>"
                             "<Satisfies><ProductInfo><Family>First</Family></ProductInfo>"
                             "<Other><Family>Other</Family></Other>"
                             "<ProductInfo><ProductName>Second</ProductName></ProductInfo>"
                             "</Satisfies>")));
  EXPECT_EQ((StringList{"ja_JP", "en_US", "ja_JP"}), Get(store.Languages()));
  std::set<std::string> unique;
  // The same view writes into a set through another kind of inserter, so the view does not depend
  // on the container; the duplicate disappears in the set, not in the view.
  auto inserter = std::inserter(unique, unique.end());
  EXPECT_TRUE(store.Languages().Get(inserter));
  EXPECT_EQ((std::set<std::string>{"en_US", "ja_JP"}), unique);

  auto satisfies = Get(store.Satisfies());
  ASSERT_EQ(2u, satisfies.size());
  EXPECT_EQ("First", Text(satisfies[0].Family()));
  // Each record reads only its own children: the first has no ProductName and the second no
  // Family, and both read as empty instead of taking the neighbour's value.
  EXPECT_EQ("", Text(satisfies[0].ProductName()));
  EXPECT_EQ("", Text(satisfies[1].Family()));
  EXPECT_EQ("Second", Text(satisfies[1].ProductName()));
}

}  // namespace
