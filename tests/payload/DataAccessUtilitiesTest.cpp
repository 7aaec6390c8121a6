/*
 * Tests the functions that pull identifying data out of a payload accessor into caller-supplied
 * strings. For each case a small proxy XML is written to a temporary medium, loaded into a store
 * and wrapped in an accessor, which is then passed to the function under test. The checks cover
 * the return value and also which outputs a failed call has written or left alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PayloadTestMedium.h"
#include "payload/DataAccessUtilities.h"
#include "payload/ProxyFileDataStore.h"
#include "support/TestSystemRoot.h"

namespace {

// An accessor over a proxy of the given XML, on a medium of its own.
std::shared_ptr<PayloadAccessor> AccessorFor(testsupport::TempDir const& dir,
                                             std::string const& xml) {
  // Only the proxy is added to the medium here; the P.dmg path is merely handed to the accessor,
  // together with an empty volume list. A proxy that fails to load gives a null accessor.
  payloadtest::Medium medium(dir.Path());
  const std::string proxy = medium.AddFile("P", "P.proxy.xml", xml);
  auto store = std::make_shared<PayloadProxy::ProxyFileDataStore>();
  if (!store->Load(proxy)) return nullptr;
  std::vector<ConfigurationData::VolumeInfo> volumes;
  return std::make_shared<PayloadAccessor>(FileSystemPath(medium.Root()), FileSystemPath(proxy),
                                           FileSystemPath(medium.Payloads() + "/P/P.dmg"), store,
                                           volumes);
}

// Name and value go into the XML unescaped, so callers must pass text without characters such as &
// or <.
std::string Property(std::string const& name, std::string const& value) {
  return "<Property name=\"" + name + "\">" + value + "</Property>";
}

TEST(DataAccessUtilities, ReadsThePayloadsIdentifyingProperties) {
  const std::string created = "<BuildInfo>" + Property("Created", "B-42") + "</BuildInfo>";
  struct Case {
    const char* name;
    std::string body;  // inside PayloadInfo
    bool result;
    // Expected outputs, where "-" means untouched, since the loop starts each string with that
    // value. An empty string instead means the function wrote an empty value.
    std::string code, productName, productVersion, build;
  } cases[] = {
      {"all three and further entries",
       "<InstallerProperties>" + Property("Extra", "x") + Property("VeltoCode", "C") +
           Property("ProductName", "Name") + Property("ProductVersion", "2.0") +
           "</InstallerProperties>" + created,
       true, "C", "Name", "2.0", "B-42"},
      {"empty values count as present",
       "<InstallerProperties>" + Property("VeltoCode", "C") + Property("ProductName", "") +
           Property("ProductVersion", "") + "</InstallerProperties>" + created,
       true, "C", "", "", "B-42"},
      {"no ProductVersion: found entries still set",
       "<InstallerProperties>" + Property("VeltoCode", "C") + Property("ProductName", "Name") +
           "</InstallerProperties>" + created,
       false, "C", "Name", "-", "B-42"},
      {"no build identifier",
       "<InstallerProperties>" + Property("VeltoCode", "C") + Property("ProductName", "Name") +
           Property("ProductVersion", "2.0") + "</InstallerProperties>",
       false, "-", "-", "-", "-"},
  };
  // The two failing rows differ in what they leave behind. Without ProductVersion, the code, name
  // and build are still set and only the version stays "-". Without the Created property all four
  // stay "-", even though the three installer properties are present.
  for (const Case& c : cases) {
    // A new directory for each row keeps the proxies apart, as they all use the same file name. It
    // is declared before the accessor and so is destroyed after it.
    testsupport::TempDir dir;
    auto accessor = AccessorFor(dir, "<PayloadInfo>" + c.body + "</PayloadInfo>");
    ASSERT_TRUE(accessor) << c.name;
    std::string code = "-", productName = "-", productVersion = "-", build = "-";
    EXPECT_EQ(c.result, DataAccessUtilities::GetPayloadPropertiesFromAccesssor(
                            accessor, code, productName, productVersion, build))
        << c.name;
    EXPECT_EQ(c.code, code) << c.name;
    EXPECT_EQ(c.productName, productName) << c.name;
    EXPECT_EQ(c.productVersion, productVersion) << c.name;
    EXPECT_EQ(c.build, build) << c.name;
  }
  std::string a, b, c, d;
  // A null accessor must be reported as false.
  EXPECT_FALSE(DataAccessUtilities::GetPayloadPropertiesFromAccesssor(nullptr, a, b, c, d));
}

TEST(DataAccessUtilities, SatisfiesDataComesFromTheFirstEntry) {
  testsupport::TempDir dir;
  // The second ProductInfo has a different Family, so taking the last entry instead of the first
  // would give "Other".
  auto accessor = AccessorFor(dir,
                              "<PayloadInfo><Satisfies>"
                              "<ProductInfo><Family>Fam</Family><ProductName>First</ProductName>"
                              "<ProductVersion>1.5</ProductVersion></ProductInfo>"
                              "<ProductInfo><Family>Other</Family></ProductInfo>"
                              "</Satisfies></PayloadInfo>");
  std::string family, productName, version;
  ASSERT_TRUE(DataAccessUtilities::GetSatisfiesData(accessor, family, productName, version));
  EXPECT_EQ("Fam", family);
  EXPECT_EQ("First", productName);
  EXPECT_EQ("1.5", version);

  testsupport::TempDir none;
  auto without = AccessorFor(none, "<PayloadInfo><Satisfies/></PayloadInfo>");
  // Overwrites the "Fam" left by the successful call, so the check after the failing one can tell
  // an untouched output from one that was cleared or set.
  family = "kept";
  EXPECT_FALSE(DataAccessUtilities::GetSatisfiesData(without, family, productName, version));
  EXPECT_EQ("kept", family);
  EXPECT_FALSE(DataAccessUtilities::GetSatisfiesData(nullptr, family, productName, version));
}

}  // namespace
