/*
 * Covers writing and reading deployment files, which hold a set of named properties and a list of
 * payload entries with a code and an action. Writing creates a document, fills both parts and
 * saves it; reading loads a file into a store and copies both parts into a map and a list of pairs
 * for comparison. The tests check the round trip and the exact saved text, then the handling of
 * odd input, the replacement of old properties and the failure on malformed XML.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PayloadFixtures.h"
#include "payload/DeploymentFileDataStore.h"
#include "support/TestSystemRoot.h"

using payloadtest::LoadText;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using namespace DeploymentFile;
using StringMap = std::map<std::string, std::string>;
// (code, action) of each payload entry.
using Entries = std::vector<std::pair<std::string, std::string>>;

namespace {

// Fills and saves one file the way the wizard's deployment writer does.
bool WriteDeployment(const std::string& path, const StringMap& properties,
                     const std::vector<std::string>& codes, const std::string& action) {
  DeploymentFileDataStore store;
  // The document has to exist before it is filled and saved: a store that has neither created nor
  // loaded one refuses to save, as the last test shows.
  if (!store.CreateDocument()) return false;
  store.Properties().Set(properties);
  for (const std::string& code : codes) {
    // CreateItem already places the entry in the document, and the setters below write through to
    // it. That is why no call to add the finished entry follows.
    PayloadData entry = store.Payloads().CreateItem();
    entry.VeltoCode().Set(code);
    entry.Action().Set(action);
  }
  return store.Save(path, true);
}

StringMap PropertiesOf(DeploymentFileDataStore& store) {
  // The leftover entry shows whether Get replaces the map's contents or merges into them; merging
  // would make the comparisons with an expected map fail.
  StringMap out{{"stale", "entry"}};
  EXPECT_TRUE(store.Properties().Get(out));
  return out;
}

Entries EntriesOf(DeploymentFileDataStore& store) {
  Entries out;
  for (PayloadData& record : payloadtest::Records(store.Payloads())) {
    // Non-empty starting values reveal a Get that reports success for a missing code or action
    // without clearing the string.
    std::string code = "stale", action = "stale";
    EXPECT_TRUE(record.VeltoCode().Get(code));
    EXPECT_TRUE(record.Action().Get(action));
    out.emplace_back(code, action);
  }
  return out;
}

TEST(DeploymentFileDataStoreTest, WritesTheInstallAndRemovePairAndReadsThemBack) {
  TempDir dir;
  const std::string install = dir.Path() + "/Sample Studio.install.xml";
  const std::string remove = dir.Path() + "/Sample Studio.remove.xml";
  // The display name contains & and <, which must be escaped in the file and come back unchanged.
  // The keys also fix the saved order: std::map compares bytes, so "INSTALLDIR" sorts before
  // "installLanguage".
  const StringMap properties{{"installLanguage", "fr_FR"},
                             {"INSTALLDIR", "/Applications/Sample Studio 2"},
                             {"AddRemoveInfoDisplayName", "Sample Studio 2 & <friends>"}};
  const std::vector<std::string> codes{"{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}",
                                       "{A1E0B7C4-2D3F-4B59-8C61-7E9F0A1B2C3D}"};
  // Puts unrelated text at the target path first. Saving must replace it completely, which the
  // comparison of the whole file at the end of the test confirms.
  WriteFile(install, "an older file of the same name");
  ASSERT_TRUE(WriteDeployment(install, properties, codes, "install"));
  // The remove file gets the same codes but no properties, so it also covers an empty property
  // map.
  ASSERT_TRUE(WriteDeployment(remove, {}, codes, "remove"));

  DeploymentFileDataStore installed, removed;
  ASSERT_TRUE(installed.Load(install));
  EXPECT_EQ(properties, PropertiesOf(installed));
  EXPECT_EQ((Entries{{codes[0], "install"}, {codes[1], "install"}}), EntriesOf(installed));
  ASSERT_TRUE(removed.Load(remove));
  EXPECT_EQ(StringMap{}, PropertiesOf(removed));
  EXPECT_EQ((Entries{{codes[0], "remove"}, {codes[1], "remove"}}), EntriesOf(removed));

  // Properties come before payloads, one element per property in name order.
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Deployment>\n"
      "  <Properties>\n"
      "    <Property name=\"AddRemoveInfoDisplayName\">Sample Studio 2 &amp; &lt;friends&gt;"
      "</Property>\n"
      "    <Property name=\"INSTALLDIR\">/Applications/Sample Studio 2</Property>\n"
      "    <Property name=\"installLanguage\">fr_FR</Property>\n"
      "  </Properties>\n"
      "  <Payloads>\n"
      "    <Payload veltoCode=\"{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}\">\n"
      "      <Action>install</Action>\n"
      "    </Payload>\n"
      "    <Payload veltoCode=\"{A1E0B7C4-2D3F-4B59-8C61-7E9F0A1B2C3D}\">\n"
      "      <Action>install</Action>\n"
      "    </Payload>\n"
      "  </Payloads>\n"
      "</Deployment>\n",
      ReadFile(install));
}

TEST(DeploymentFileDataStoreTest, AFileWithoutPayloadsStillHasItsProperties) {
  TempDir dir;
  const std::string path = dir.Path() + "/.install.xml";
  // The reverse of the remove file above: one property and no codes, so the payload list must read
  // back as empty without a failure.
  ASSERT_TRUE(WriteDeployment(path, {{"removeUserPrefs", "1"}}, {}, "install"));
  DeploymentFileDataStore store;
  ASSERT_TRUE(store.Load(path));
  EXPECT_EQ((StringMap{{"removeUserPrefs", "1"}}), PropertiesOf(store));
  EXPECT_EQ(Entries{}, EntriesOf(store));
}

TEST(DeploymentFileDataStoreTest, ReadingSkipsNamelessAndRepeatedItems) {
  TempDir dir;
  DeploymentFileDataStore store;
  ASSERT_TRUE(LoadText(store, dir,
                       "<Deployment><Properties>"
                       "<Property name=\"a\">first</Property>"
                       "<Property>no name</Property>"
                       "<Property name=\"a\">second</Property>"
                       "</Properties><Payloads>"
                       "<Payload veltoCode=\"{1}\"/>"
                       "<Payload><Action>remove</Action></Payload>"
                       "<Other veltoCode=\"{3}\"><Action>install</Action></Other>"
                       "</Payloads></Deployment>"));
  // For a repeated name the first value wins, so "a" stays "first", and a property without a name
  // is dropped.
  EXPECT_EQ((StringMap{{"a", "first"}}), PropertiesOf(store));
  // Payload entries are treated more leniently than properties: one without an Action or without a
  // code is kept, with an empty string for the absent part. Only the element with another name is
  // skipped.
  EXPECT_EQ((Entries{{"{1}", ""}, {"", "remove"}}), EntriesOf(store));
}

TEST(DeploymentFileDataStoreTest, SettingPropertiesReplacesEveryOldOne) {
  TempDir dir;
  DeploymentFileDataStore store;
  ASSERT_TRUE(LoadText(store, dir,
                       "<Deployment><Properties>"
                       "<Property name=\"old\">1</Property><Property name=\"b\">0</Property>"
                       "<Note>x</Note></Properties></Deployment>"));
  // The new map overlaps the old one in "b" alone, so the result must show "b" changed from 0 to
  // 2, "c" added and "old" gone.
  EXPECT_EQ(2u, store.Properties().Set(StringMap{{"b", "2"}, {"c", "3"}}));
  const std::string path = dir.Path() + "/again.xml";
  ASSERT_TRUE(store.Save(path, true));
  // Reading through a second store checks what reached the file, not what the first store holds in
  // memory.
  DeploymentFileDataStore again;
  ASSERT_TRUE(again.Load(path));
  EXPECT_EQ((StringMap{{"b", "2"}, {"c", "3"}}), PropertiesOf(again));
  // Set also removes child elements that aren't properties. PropertiesOf can't show that, so the
  // saved text is searched for the Note element.
  EXPECT_EQ(std::string::npos, ReadFile(path).find("Note"));
}

TEST(DeploymentFileDataStoreTest, AMalformedFileFailsClearlyAndChangesNothing) {
  TempDir dir;
  const std::string path = dir.Path() + "/broken.install.xml";
  const std::string malformed =
      "<Deployment>\n<Payloads>\n<Payload veltoCode=\"{1}\">\n</Payloads>\n</Deployment>\n";
  WriteFile(path, malformed);
  DeploymentFileDataStore store;
  std::string error;
  EXPECT_FALSE(store.Load(path, error));
  EXPECT_EQ(0u, error.rfind(path + ":4: ", 0)) << error;
  EXPECT_EQ(malformed, ReadFile(path));
  // Both reads still succeed after the failed load and give empty results; the helpers themselves
  // expect each Get to return true.
  EXPECT_EQ(StringMap{}, PropertiesOf(store));
  EXPECT_EQ(Entries{}, EntriesOf(store));
  // Nothing was loaded, so there is nothing to save over another file either.
  EXPECT_FALSE(store.Save(dir.Path() + "/out.xml", true));
}

}  // namespace
