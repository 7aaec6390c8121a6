#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bridge/BrelinDataAccess.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "engine/InstallerEngine.h"
#include "foundation/FileSystemPath.h"
#include "foundation/LocalizationUtilities.h"
#include "payload/PayloadSessionManager.h"
#include "support/TestSystemRoot.h"

namespace {

using Map = std::map<std::string, std::string>;

TEST(BrelinDataAccessTest, RefusesToBeBuiltWithoutAnEngine) {
  try {
    BrelinDataAccess publisher(nullptr, nullptr);
    FAIL() << "built without an engine";
  } catch (std::runtime_error const& error) {
    EXPECT_STREQ(error.what(), "InstallerEngine instance not provided to BrelinDataAccess ctor");
  }
  testsupport::TempDir dir;
  InstallerEngine engine{FileSystemPath(dir.Path())};
  EXPECT_NO_THROW(BrelinDataAccess(&engine, nullptr));
}

TEST(BrelinDataAccessTest, DefaultPropertiesNeedAnEngine) {
  Map properties{{"kept", "1"}};
  EXPECT_FALSE(BrelinDataAccess::GetDefaultPropertiesMap(nullptr, properties));
  EXPECT_EQ(properties, (Map{{"kept", "1"}}));
}

// Without a medium there is no payload session: the defaults still come, with
// an empty session key.
TEST(BrelinDataAccessTest, DefaultPropertiesWithoutPayloadSession) {
  testsupport::TempDir dir;
  InstallerEngine engine{FileSystemPath(dir.Path())};
  Map properties{{"stale", "1"}};
  ASSERT_TRUE(BrelinDataAccess::GetDefaultPropertiesMap(&engine, properties));

  Map expected{{"sessionID", ""},
               {"setupVersion", "1.1.4.0"},
               {"installSourcePath", dir.Path()},
               {"platform", "OSX"}};
  std::string language;
  if (LocalizationUtilities::GetUserInterfaceLanguage(language)) {
    expected["defaultLanguage"] = language;
  }
  EXPECT_EQ(properties, expected);
}

// The session's stored install properties join the defaults but never replace
// them.
TEST(BrelinDataAccessTest, StoredSessionPropertiesJoinTheDefaults) {
  const std::string medium = std::string(VELTO_FIXTURES_DIR) + "/medium";
  InstallerEngine engine{FileSystemPath(medium)};
  std::shared_ptr<PayloadSessionManager> session = engine.GetPayloadSessionManager();
  ASSERT_TRUE(session);
  const std::string key = session->GetSessionKey();
  ASSERT_EQ(key.size(), 31u);
  {
    VUSKSessionPtr database;
    ASSERT_TRUE(database.Open());
    ASSERT_EQ(vuskAddCollection(database.session, key.c_str(), ""), kVuskStatusSuccess);
    for (auto const& [name, value] : Map{{"sessionID", "someone else"},
                                         {"setupVersion", "0.0.1.0"},
                                         {"platform", "Win32"},
                                         {"INSTALLDIR", "/Applications/Sample Studio"},
                                         {"removeUserPrefs", "0"}}) {
      ASSERT_EQ(vuskSetCollectionData(database.session, key.c_str(), kVuskDomainInstallProperties,
                                      name.c_str(), value.c_str()),
                kVuskStatusSuccess);
    }
    // Another domain and another collection stay out.
    ASSERT_EQ(vuskSetCollectionData(database.session, key.c_str(), kVuskDomainInstaller, "other",
                                    "domain"),
              kVuskStatusSuccess);
    ASSERT_EQ(vuskAddCollection(database.session, "another collection", ""), kVuskStatusSuccess);
    ASSERT_EQ(vuskSetCollectionData(database.session, "another collection",
                                    kVuskDomainInstallProperties, "foreign", "1"),
              kVuskStatusSuccess);
    ASSERT_TRUE(database.Commit());
  }

  Map properties;
  ASSERT_TRUE(BrelinDataAccess::GetDefaultPropertiesMap(&engine, properties));
  EXPECT_EQ(properties["sessionID"], key);
  EXPECT_EQ(properties["setupVersion"], "1.1.4.0");
  EXPECT_EQ(properties["platform"], "OSX");
  EXPECT_EQ(properties["installSourcePath"], medium);
  EXPECT_EQ(properties["INSTALLDIR"], "/Applications/Sample Studio");
  EXPECT_EQ(properties["removeUserPrefs"], "0");
  EXPECT_EQ(properties.count("other"), 0u);
  EXPECT_EQ(properties.count("foreign"), 0u);
}

}  // namespace
