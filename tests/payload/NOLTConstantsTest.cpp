/*
 * Holds the property keys and name sets of NOLTConstants to texts written out by hand, so that one
 * changed letter, an added name or a dropped one makes a test fail. The single strings are
 * compared through a table, while the sets are fetched from their Get functions and compared
 * whole, or by size and samples. The tests read no files and share no state, so they can run alone
 * and in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "payload/NOLTConstants.h"
#include "payload/PayloadProxyFileConstants.h"

namespace {

// A row refers to the constant itself through value and holds no copy of it, while expected owns
// its text.
struct Constant {
  const char* name;
  const std::string& value;
  std::string expected;
};

// A constant is covered here once it has a row; the name in the row is what a failure message
// shows.
TEST(NOLTConstantsTest, EveryKeyHasItsText) {
  using namespace NOLTConstants;
  const Constant constants[] = {
      {"kPropSessionID", kPropSessionID, "sessionID"},
      {"kPropMostRecentManipulatingSession", kPropMostRecentManipulatingSession,
       "mostRecentSessionID"},
      {"kPropInstallLanguage", kPropInstallLanguage, "installLanguage"},
      {"kPropDefaultLanguage", kPropDefaultLanguage, "defaultLanguage"},
      {"kPropCollectionPropertiesSet", kPropCollectionPropertiesSet, "_collectionPropertiesSet_"},
      {"kPropSetupVersion", kPropSetupVersion, "setupVersion"},
      {"kPropRecordOption", kPropRecordOption, "record"},
      {"kPropRemoveUserPrefs", kPropRemoveUserPrefs, "removeUserPrefs"},
      {"kPropMediaType", kPropMediaType, "mediaType"},
      {"kPropMediaVolumeIndex", kPropMediaVolumeIndex, "mediaVolumeIndex"},
      {"kPropMediaPath", kPropMediaPath, "mediaPath"},
      {"kPropMediaName", kPropMediaName, "mediaName"},
      {"kPropDriverPayloadCode", kPropDriverPayloadCode, "driverVeltoCode"},
      {"kPropVeltoSetupFlag", kPropVeltoSetupFlag, "VELTO_SETUP"},
      {"kValueVeltoSetupFlag", kValueVeltoSetupFlag, "1"},
      {"kPropSourcePath", kPropSourcePath, "installSourcePath"},
      {"kPropExitWorkflow", kPropExitWorkflow, "ExitWorkflow"},
      {"kPropOptimizeMedia", kPropOptimizeMedia, "mediaOptimize"},
      {"kPropConfiguringBootstrapper", kPropConfiguringBootstrapper, "ConfiguringBootstrapper"},
      {"kPropAddRemoveInfo", kPropAddRemoveInfo, "AddRemoveInfo"},
      {"kVUSKDataPropertyPrefix", kVUSKDataPropertyPrefix,
       "VUSK_B21F1D23_47FB_43F0_A0D1_DEE564CD4189."},
      {"kVUSKPropCommitCollectionData", kVUSKPropCommitCollectionData,
       "VUSK_B21F1D23_47FB_43F0_A0D1_DEE564CD4189.BootstrapperPackage"},
      {"kVUSKPropINSTALLDIR", kVUSKPropINSTALLDIR, "INSTALLDIR"},
      {"kVUSKPropStartMenuSubFolder", kVUSKPropStartMenuSubFolder, "StartMenuSubFolder"},
      {"kVUSKPropPayloadBuildIdentifier", kVUSKPropPayloadBuildIdentifier, "Created"},
      {"kVUSKPropQRNConfigPath", kVUSKPropQRNConfigPath, "QRNConfigPath"},
      {"kVUSKPropQRNConfigOverridePath", kVUSKPropQRNConfigOverridePath, "QRNConfigOverridePath"},
      {"kQRNConfigOverrideSuffix", kQRNConfigOverrideSuffix, ".override"},
      {"kThirdPartyDefaultArgPrefix", kThirdPartyDefaultArgPrefix, ""},
      {"kThirdPartyDefaultArgDelimiter", kThirdPartyDefaultArgDelimiter, " "},
      {"kPropThirdPartyPayloadDir", kPropThirdPartyPayloadDir, "payloadDir"},
      {"kPropThirdPartyPayloadPath", kPropThirdPartyPayloadPath, "payloadPath"},
      {"kPlatformPayloadExtension", kPlatformPayloadExtension, ".dmg"},
  };
  for (const Constant& c : constants) {
    // Compare lengths too, so an embedded zero byte or a missing blank shows.
    EXPECT_EQ(c.value, c.expected) << c.name;
    // A failure here prints both sizes, which helps where two texts look alike on screen: the
    // argument delimiter is one blank, so its size has to be 1.
    EXPECT_EQ(c.value.size(), c.expected.size()) << c.name;
  }
  EXPECT_EQ(kSilentMessagePollInterval, 2u);
}

// The table fixes the full text of the key; here its relation to the prefix is fixed, so the two
// cannot drift apart when one of them is edited.
TEST(NOLTConstantsTest, DerivedKeyIsThePrefixAndItsWord) {
  using namespace NOLTConstants;
  EXPECT_EQ(kVUSKPropCommitCollectionData, kVUSKDataPropertyPrefix + "BootstrapperPackage");
  // The closing dot belongs to the prefix, so a word is appended without a separator of its own.
  EXPECT_EQ(kVUSKDataPropertyPrefix.back(), '.');
}

TEST(NOLTConstantsTest, WhitelistHoldsExactlyItsTwentySevenNames) {
  using namespace NOLTConstants;
  // The names are literals and not the constants, so a wrong key text inside the whitelist shows
  // here as well.
  const std::set<std::string> expected = {
      "setupVersion",
      "VUSK_B21F1D23_47FB_43F0_A0D1_DEE564CD4189.BootstrapperPackage",
      "ExitWorkflow",
      "record",
      "sessionID",
      "INSTALLDIR",
      "driverVeltoCode",
      "installLanguage",
      "mostRecentSessionID",
      "installSourcePath",
      "eula_JOVA_EULA_SELECTED",
      "eula_JOVA_EULA_ACCEPTED",
      "OS64Bit",
      "StartMenuSubFolder",
      "AddRemoveInfoDisplayName",
      "AddRemoveInfoDisplayVersion",
      "AddRemoveInfoAboutURL",
      "AddRemoveInfoUpdatesURL",
      "AddRemoveInfoSupportURL",
      "AddRemoveInfoSupportPhoneNumber",
      "AddRemoveInfoComments",
      "AddRemoveInfoEstimatedSize",
      "removeUserPrefs",
      "mediaType",
      "mediaVolumeIndex",
      "mediaPath",
      "mediaName",
  };
  const std::set<std::string> whitelist = GetWhitelistPayloadProperties();
  EXPECT_EQ(whitelist.size(), 27u);
  EXPECT_EQ(whitelist, expected);
  // Near misses: a bare stem, a dotted form, "SessionID" with a capital where the whitelist has
  // "sessionID", and two real property keys that are not whitelisted. Set equality already rules
  // them out, but a failure here names the intruder.
  for (const char* outsider : {"AddRemoveInfo", "AddRemoveInfo.DisplayName", "SessionID",
                               "VELTO_SETUP", "mediaOptimize", ""}) {
    EXPECT_EQ(whitelist.count(outsider), 0u) << '"' << outsider << '"';
  }
}

TEST(NOLTConstantsTest, OnlyRemoveUserPrefsIsMutableAndItIsWhitelisted) {
  const std::set<std::string> mutableNames = NOLTConstants::GetMutableSessionOrPayloadProperties();
  EXPECT_EQ(mutableNames, std::set<std::string>{"removeUserPrefs"});
  // The two sets come from separate functions, so a name that may change has to be checked for
  // whitelist membership too.
  EXPECT_EQ(NOLTConstants::GetWhitelistPayloadProperties().count("removeUserPrefs"), 1u);
}

TEST(NOLTConstantsTest, DirectoryTokensAreTheTwenty) {
  const std::set<std::string> expected = {
      "VeltoCommon",      "FontsFolder",    "VeltoProgramFiles",
      "Common",           "ProgramFiles",   "SharedApplicationData",
      "SharedDocuments",  "Utilities",      "ScriptingAdditions",
      "Library",          "StartMenu",      "StartMenuSubFolder",
      "System32Folder",   "UserDocuments",  "UserRoamingAppData",
      "UserLocalAppData", "UserFavorites",  "UserPictures",
      "UserTemplates",    "UserPreferences"};
  EXPECT_EQ(NOLTConstants::GetAllSupportedDirectoryTokens(), expected);
  // Counts the literals above, not the function's result: a name typed twice would merge silently
  // in the set and leave 19.
  EXPECT_EQ(expected.size(), 20u);
}

// The full list is not repeated here. The size, a sample of members and near misses, and the shape
// of the codes together stand in for it.
TEST(NOLTConstantsTest, LanguagesAreTheFortyEightExactCodes) {
  const std::set<std::string> languages = NOLTConstants::GetAllSupportedLanguages();
  EXPECT_EQ(languages.size(), 48u);
  struct Case {
    const char* code;
    bool member;
  };
  // The false rows show that lookup is exact: other letter case, a hyphen for the underscore, a
  // language without a region, and a region that is not supported.
  const Case cases[] = {
      {"en_US", true},  {"sq_AL", true},  {"vi_VN", true},  {"en_XC", true},  {"en_XM", true},
      {"fr_XM", true},  {"es_QM", true},  {"sh_YU", true},  {"nn_NO", true},  {"no_NO", true},
      {"nb_NO", true},  {"en_us", false}, {"EN_US", false}, {"en-US", false}, {"en", false},
      {"de_AT", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(languages.count(c.code) == 1, c.member) << c.code;
  // The shape is two characters, an underscore and two more: in "en_US" the underscore has index 2
  // and the size is 5.
  for (const std::string& code : languages) {
    EXPECT_EQ(code.size(), 5u) << code;
    EXPECT_EQ(code[2], '_') << code;
  }
}

}  // namespace
