/*
 * Checks how a setup configuration is read: a store loads an XML file and then hands out the
 * driver payload, the volumes and, through a volume, its payload locations. The helpers turn those
 * views into plain strings and pairs, so a test can compare a whole list at once. Input comes
 * either from the sample medium or from XML text written in the test. Besides normal reading, the
 * tests fix what absent elements give, that reading leaves the document as it was, and that a
 * failed load leaves nothing to read.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "PayloadFixtures.h"
#include "payload/BrelinConstants.h"
#include "payload/ConfigurationDataStore.h"
#include "support/TestSystemRoot.h"

using payloadtest::LoadText;
using payloadtest::Medium;
using payloadtest::SavedText;
using testsupport::ReadFile;
using testsupport::TempDir;
using namespace ConfigurationData;

namespace {

// (folder, path) of each location.
using Locations = std::vector<std::pair<std::string, std::string>>;

std::string Text(XmlAttributeValue view) {
  // Starts non-empty, so a Get that returns true without writing shows up as "stale" where a test
  // expects an empty string.
  std::string out = "stale";
  EXPECT_TRUE(view.Get(out));
  return out;
}

std::string Text(XmlProperty view) {
  std::string out = "stale";
  EXPECT_TRUE(view.Get(out));
  return out;
}

std::vector<VolumeInfo> Volumes(ConfigurationDataStore& store) {
  return payloadtest::Records(store.VolumeInfoList());
}

Locations LocationsOf(VolumeInfo& volume) {
  Locations out;
  // The pairs keep the order of the records, so the comparisons below check document order as well
  // as content.
  for (PayloadLocation& record : payloadtest::Records(volume.PayloadLocations()))
    out.emplace_back(Text(record.Folder()), record.Path());
  return out;
}

TEST(ConfigurationDataStoreTest, ReadsTheSampleMediumConfiguration) {
  ConfigurationDataStore store;
  ASSERT_TRUE(store.Load(Medium("payloads/" + BrelinConstants::kConfigurationFileName)));
  EXPECT_EQ("SampleStudio", Text(store.DriverPayload().Folder()));
  std::vector<VolumeInfo> volumes = Volumes(store);
  ASSERT_EQ(1u, volumes.size());
  EXPECT_EQ("Sample Studio 2", Text(volumes[0].Name()));
  EXPECT_EQ((Locations{{"SampleStudio", ""},
                       {"SampleFonts", ""},
                       {"LegacyConverter", ""},
                       {"SampleHelper", ""}}),
            LocationsOf(volumes[0]));
}

TEST(ConfigurationDataStoreTest, OnlyTheFirstDriverAndTheVolumesOfMediaCount) {
  TempDir dir;
  ConfigurationDataStore store;
  // The decoys each break one condition: a second Driver, a Volume directly under Setup, a Disc
  // inside Media, and an Other element among the payloads. Only the two Volume elements inside
  // Media may come back.
  ASSERT_TRUE(LoadText(store, dir,
                       "<Setup>"
                       "<Driver folder=\"Main\"/><Driver folder=\"Second\"/>"
                       "<Volume><Name>outside Media</Name></Volume>"
                       "<Media>"
                       "<Volume><Name>Disc 1</Name><Payloads>"
                       "<Payload folder=\"Main\">/disc1</Payload>"
                       "<Payload folder=\"main\">other case</Payload>"
                       "<Payload>no folder</Payload>"
                       "<Other folder=\"X\">not a payload</Other>"
                       "</Payloads></Volume>"
                       "<Disc><Name>not a volume</Name></Disc>"
                       "<Volume><Payloads><Payload folder=\"Extras\">extras/here</Payload>"
                       "</Payloads></Volume>"
                       "</Media></Setup>"));
  EXPECT_EQ("Main", Text(store.DriverPayload().Folder()));
  std::vector<VolumeInfo> volumes = Volumes(store);
  ASSERT_EQ(2u, volumes.size());
  EXPECT_EQ("Disc 1", Text(volumes[0].Name()));
  // Folder names keep their case, so "Main" and "main" stay separate entries, and a Payload with
  // no folder attribute is still listed, with an empty folder.
  EXPECT_EQ((Locations{{"Main", "/disc1"}, {"main", "other case"}, {"", "no folder"}}),
            LocationsOf(volumes[0]));
  EXPECT_EQ("", Text(volumes[1].Name()));  // missing Name reads empty
  EXPECT_EQ((Locations{{"Extras", "extras/here"}}), LocationsOf(volumes[1]));
}

TEST(ConfigurationDataStoreTest, MissingPartsReadEmptyAndChangeNothing) {
  TempDir dir;
  ConfigurationDataStore store;
  ASSERT_TRUE(LoadText(store, dir, "<Setup><Driver/><Media><Volume/></Media></Setup>"));
  // Taken before any view is read. If a getter created the missing folder, Name or Payloads on
  // access, the text saved at the end would differ from this one.
  const std::string before = SavedText(store, dir);
  EXPECT_EQ("", Text(store.DriverPayload().Folder()));
  std::vector<VolumeInfo> volumes = Volumes(store);
  ASSERT_EQ(1u, volumes.size());
  EXPECT_EQ("", Text(volumes[0].Name()));
  EXPECT_EQ(Locations{}, LocationsOf(volumes[0]));
  EXPECT_EQ(before, SavedText(store, dir));

  // Loads into the same store again. The earlier document had a Volume and this one has none, so
  // an empty list also shows that the second load replaced the first.
  ASSERT_TRUE(LoadText(store, dir, "<Setup/>"));
  EXPECT_EQ("", Text(store.DriverPayload().Folder()));
  EXPECT_TRUE(Volumes(store).empty());
}

TEST(ConfigurationDataStoreTest, AMissingOrMalformedFileFailsAndReadsEmpty) {
  TempDir dir;
  const std::string path = dir.Path() + "/Setup.xml";
  const std::string malformed = "<Setup>\n<Driver folder=\"Main\">\n</Setup>\n";
  testsupport::WriteFile(path, malformed);
  ConfigurationDataStore store;
  std::string error;
  EXPECT_FALSE(store.Load(path, error));
  EXPECT_EQ(0u, error.rfind(path + ":3: ", 0)) << error;
  EXPECT_EQ(malformed, ReadFile(path));
  EXPECT_EQ("", Text(store.DriverPayload().Folder()));
  EXPECT_TRUE(Volumes(store).empty());
  EXPECT_FALSE(store.Load(dir.Path() + "/missing.xml"));
}

TEST(ConfigurationDataStoreTest, LocationListsOutliveTheirVolumeRecords) {
  ConfigurationDataStore store;
  ASSERT_TRUE(store.Load(Medium("payloads/Setup.xml")));
  // Declared outside the block so the list taken inside it survives when the volume records are
  // destroyed at the closing brace. The store itself stays alive throughout.
  std::vector<XmlComplexTypeList<PayloadLocation>> lists;
  {
    std::vector<VolumeInfo> volumes = Volumes(store);
    ASSERT_EQ(1u, volumes.size());
    lists.push_back(volumes[0].PayloadLocations());
  }
  std::vector<PayloadLocation> records;
  auto inserter = std::back_inserter(records);
  // Runs after the VolumeInfo that supplied the list is gone, so the list must not refer back to
  // that object.
  EXPECT_TRUE(lists[0].Get(inserter));
  ASSERT_EQ(4u, records.size());
  EXPECT_EQ("SampleFonts", Text(records[1].Folder()));
}

}  // namespace
