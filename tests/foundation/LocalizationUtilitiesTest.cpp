#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "foundation/LocalizationUtilities.h"
#include "platform/MainBundle.h"
#include "support/TestSystemRoot.h"

namespace {

// Points the main bundle at the fixture application and the preferred
// languages at `languages` for one test.
class FixtureApplication {
 public:
  explicit FixtureApplication(const std::string& languages,
                              const std::string& bundle = VELTO_FIXTURES_DIR
                              "/foundation/Setup.app") {
    ::setenv("LANGUAGE", languages.c_str(), 1);
    platform::MainBundle::SetPathForTesting(bundle);
  }
  ~FixtureApplication() {
    ::unsetenv("LANGUAGE");
    platform::MainBundle::SetPathForTesting("");
  }
};

TEST(LocalizationUtilitiesTest, ChosenLocalizationNamesItsCode) {
  struct Case {
    const char* languages;
    const char* code;
  };
  const Case cases[] = {
      {"fr_FR", "fr_FR"},       {"fr", "fr_FR"},  // a bare language finds its regional localization
      {"ja_JP", "ja_JP"},                         // a regional code finds the bare-language one
      {"it_IT:fr_FR", "fr_FR"},                   // the first language served wins
      {"it_IT", "en_GB"},                         // none served: the development region
      {"de_DE", "en_US"},                         // the table lacks the key
      {"es_ES", "en_US"},                         // the localization has no table at all
  };
  for (const Case& c : cases) {
    FixtureApplication application(c.languages);
    std::string code = "unchanged";
    ASSERT_TRUE(LocalizationUtilities::GetUserInterfaceLanguage(code)) << c.languages;
    EXPECT_EQ(code, c.code) << c.languages;
  }
}

TEST(LocalizationUtilitiesTest, ABundleWithoutLocalizationsGivesTheDefault) {
  testsupport::TempDir dir;
  FixtureApplication application("fr_FR", dir.Path());
  std::string code;
  ASSERT_TRUE(LocalizationUtilities::GetUserInterfaceLanguage(code));
  EXPECT_EQ(code, "en_US");
}

TEST(LocalizationUtilitiesTest, NoMainBundleIsAFailure) {
  testsupport::TempDir dir;
  FixtureApplication application("fr_FR", dir.Path() + "/missing.app");
  std::string code = "unchanged";
  EXPECT_FALSE(LocalizationUtilities::GetUserInterfaceLanguage(code));
  EXPECT_EQ(code, "unchanged");
}

}  // namespace
