/*
 * Exercises the lookup chain from an executable's path to a translated string. An executable
 * yields a bundle path, arguments and environment yield preferred languages, and these select one
 * of the .lproj folders in the bundle. Bundles are built in temporary folders with shell commands.
 * LocalizedString takes no bundle argument and works on a path shared by the process, so the test
 * that sets it must also reset it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/MainBundle.h"
#include "support/TestSystemRoot.h"

namespace {

using platform::MainBundle;
using Languages = std::vector<std::string>;

// The .app folder is the bundle when the program sits in its Contents/MacOS; otherwise the
// program's own folder serves. For "/setup" that folder is the root, which must come out as "/"
// and not as an empty path.
TEST(MainBundleTest, BundleOfAnExecutable) {
  EXPECT_EQ(MainBundle::BundlePathOfExecutable("/Volumes/CD/Setup.app/Contents/MacOS/Setup"),
            "/Volumes/CD/Setup.app");
  EXPECT_EQ(MainBundle::BundlePathOfExecutable("/opt/tools/setup"), "/opt/tools");
  EXPECT_EQ(MainBundle::BundlePathOfExecutable("/setup"), "/");
}

TEST(MainBundleTest, PreferredLanguagesFromArgumentsAndLocale) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    Languages languages;
  };
  // Arguments are tried first, then the environment, with "en" when neither names a language.
  // Locale values lose their encoding and modifier, so "sv_SE.UTF-8@euro" gives "sv_SE", and the C
  // locale counts as no language.
  const Case cases[] = {
      {"argument list",
       {"Setup", "-AppleLanguages", "(fr_FR)"},
       {{"LANG", "de_DE.UTF-8"}},
       {"fr_FR"}},
      {"argument with two quoted languages",
       {"Setup", "-AppleLanguages", "(\"ja\", en)"},
       {},
       {"ja", "en"}},
      {"bare argument", {"Setup", "-AppleLanguages", "it_IT"}, {}, {"it_IT"}},
      {"empty argument list falls to the locale",
       {"Setup", "-AppleLanguages", "()"},
       {{"LANG", "de_DE.UTF-8"}},
       {"de_DE"}},
      {"argument without value", {"Setup", "-AppleLanguages"}, {}, {"en"}},
      {"LANGUAGE list",
       {"Setup"},
       {{"LANGUAGE", "pt_BR:pt:en"}, {"LANG", "de_DE"}},
       {"pt_BR", "pt", "en"}},
      {"LC_ALL before LANG",
       {"Setup"},
       {{"LC_ALL", "sv_SE.UTF-8@euro"}, {"LANG", "de_DE"}},
       {"sv_SE"}},
      {"LC_MESSAGES before LANG",
       {"Setup"},
       {{"LC_MESSAGES", "nl_NL"}, {"LANG", "de_DE"}},
       {"nl_NL"}},
      {"C locale", {"Setup"}, {{"LANG", "C.UTF-8"}}, {"en"}},
      {"nothing set", {"Setup"}, {}, {"en"}},
  };
  for (const Case& c : cases) {
    // An unset variable gives nullopt, which keeps it distinct from one that is set but empty.
    const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
      auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(MainBundle::PreferredLanguagesFrom(c.arguments, lookup), c.languages) << c.name;
  }
}

TEST(MainBundleTest, ChoosesALocalizationForThePreferredLanguages) {
  testsupport::TempDir dir;
  const std::string bundle = dir.Path() + "/Tool.app";
  for (const char* name : {"de", "en_US", "fr_CA", "fr_FR", "zh-Hant"}) {
    ASSERT_EQ(
        testsupport::RunShell("mkdir -p '" + bundle + "/Contents/Resources/" + name + ".lproj'"),
        0);
  }
  // The name contains ".lproj" without ending in it, so it must not show up among the
  // localizations.
  ASSERT_EQ(testsupport::RunShell("touch '" + bundle + "/Contents/Resources/notes.lproj.txt'"), 0);
  testsupport::WriteFile(bundle + "/Contents/Info.plist",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                         "<key>CFBundleDevelopmentRegion</key><string>en_US</string>"
                         "</dict></plist>");
  EXPECT_EQ(MainBundle::Localizations(bundle),
            (Languages{"de", "en_US", "fr_CA", "fr_FR", "zh-Hant"}));

  struct Case {
    Languages preferred;
    const char* chosen;
  };
  // An exact match wins, with hyphen and underscore treated alike. Next comes the bare language,
  // as de_AT takes de, then another region of it, as fr_BE takes fr_CA, the first French one in
  // order. A later preference is tried before the development region: {"it", "de_DE"} gives de,
  // not en_US. Matching respects case, so FR_fr finds nothing and ends at en_US.
  const Case cases[] = {
      {{"fr_FR"}, "fr_FR"},     {{"fr-CA"}, "fr_CA"},    {{"de_AT"}, "de"}, {{"fr_BE"}, "fr_CA"},
      {{"zh_Hant"}, "zh-Hant"}, {{"it", "de_DE"}, "de"}, {{"it"}, "en_US"}, {{"FR_fr"}, "en_US"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MainBundle::ChosenLocalization(bundle, c.preferred), c.chosen) << c.preferred[0];
  }

  // Without a development region the first localization serves.
  const std::string plain = dir.Path() + "/Plain";
  ASSERT_EQ(testsupport::RunShell("mkdir -p '" + plain + "/Resources/nl.lproj' '" + plain +
                                  "/Resources/ko.lproj'"),
            0);
  // Here "first" means sorted order, not creation order: nl.lproj was made before ko.lproj, yet ko
  // is chosen.
  EXPECT_EQ(MainBundle::ChosenLocalization(plain, {"it"}), "ko");
  EXPECT_EQ(MainBundle::ChosenLocalization(dir.Path(), {"it"}), "");
}

TEST(MainBundleTest, LocalizedStringFallsBackToValueThenKey) {
  testsupport::TempDir dir;
  const std::string bundle = dir.Path() + "/Tool.app";
  ASSERT_EQ(testsupport::RunShell("mkdir -p '" + bundle + "/Contents/Resources/en.lproj'"), 0);
  // The literal is split before the "e" because a hex escape takes every hex digit that follows,
  // and "\x9fe" would be read as one escape.
  testsupport::WriteFile(bundle + "/Contents/Resources/en.lproj/Localizable.strings",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                         "<key>GREETING</key><string>Gr\xc3\xbc\xc3\x9f"
                         "e \xf0\x9f\x98\x80</string>"
                         "<key>NUMBER</key><integer>4</integer>"
                         "</dict></plist>");
  testsupport::WriteFile(bundle + "/Contents/Resources/en.lproj/Broken.strings", "not a list");
  MainBundle::SetPathForTesting(bundle);
  EXPECT_EQ(MainBundle::LocalizedString("GREETING", "x"), u"Gr\u00fc\u00dfe \U0001F600");
  EXPECT_EQ(MainBundle::LocalizedString("MISSING", "fallback"), u"fallback");
  EXPECT_EQ(MainBundle::LocalizedString("MISSING", ""), u"MISSING");
  // The entry exists but is an integer, so it counts as missing. A table that does not exist and
  // one that cannot be parsed end the same way, with the fallback.
  EXPECT_EQ(MainBundle::LocalizedString("NUMBER", "fallback"), u"fallback");
  EXPECT_EQ(MainBundle::LocalizedString("GREETING", "fallback", "Other"), u"fallback");
  EXPECT_EQ(MainBundle::LocalizedString("GREETING", "fallback", "Broken"), u"fallback");

  MainBundle::SetPathForTesting(dir.Path() + "/missing.app");
  // Without a bundle there is no answer at all, not even the fallback, so callers can tell this
  // from a missing key.
  EXPECT_EQ(MainBundle::LocalizedString("GREETING", "x"), std::nullopt);
  // The override outlives the test, and Path() below must report the test program's own folder
  // again.
  MainBundle::SetPathForTesting("");
}

TEST(MainBundleTest, TheTestProgramsBundleIsItsFolder) {
  const std::string path = MainBundle::Path();
  EXPECT_FALSE(path.empty());
  EXPECT_EQ(testsupport::RunShell("test -x '" + path + "/platform_tests'"), 0) << path;
}

}  // namespace
