/*
 * Builds the fixed lists of names that decide which properties, directory tokens and languages the
 * installer accepts. The functions fill their sets from literals and the header's constants, share
 * no state and can be called in any order. A name listed twice would be stored once, so the set's
 * size counts distinct names.
 */
#include "payload/NOLTConstants.h"

#include "payload/PayloadProxyFileConstants.h"

namespace NOLTConstants {

// The single name here is also in the whitelist below, so it both travels with a payload and stays
// changeable.
std::set<std::string> GetMutableSessionOrPayloadProperties() { return {kPropRemoveUserPrefs}; }

std::set<std::string> GetWhitelistPayloadProperties() {
  std::set<std::string> names = {kPropSetupVersion,
                                 kVUSKPropCommitCollectionData,
                                 kPropExitWorkflow,
                                 kPropRecordOption,
                                 kPropSessionID,
                                 kVUSKPropINSTALLDIR,
                                 kPropDriverPayloadCode,
                                 kPropInstallLanguage,
                                 kPropMostRecentManipulatingSession,
                                 kPropSourcePath,
                                 "eula_JOVA_EULA_SELECTED",
                                 "eula_JOVA_EULA_ACCEPTED",
                                 "OS64Bit",
                                 kVUSKPropStartMenuSubFolder};
  // A child added to that list enters the whitelist with no change here.
  for (const std::string& child : PayloadProxyFileConstants::addRemoveInfoChildren) {
    names.insert(kPropAddRemoveInfo + child);
  }
  // With the 14 names of the initial list and the eight children, these five bring the total to
  // 27.
  names.insert({kPropRemoveUserPrefs, kPropMediaType, kPropMediaVolumeIndex, kPropMediaPath,
                kPropMediaName});
  return names;
}

std::set<std::string> GetAllSupportedDirectoryTokens() {
  return {"VeltoCommon",      "FontsFolder",    "VeltoProgramFiles",
          "Common",           "ProgramFiles",   "SharedApplicationData",
          "SharedDocuments",  "Utilities",      "ScriptingAdditions",
          "Library",          "StartMenu",      "StartMenuSubFolder",
          "System32Folder",   "UserDocuments",  "UserRoamingAppData",
          "UserLocalAppData", "UserFavorites",  "UserPictures",
          "UserTemplates",    "UserPreferences"};
}

// Codes can share a language, as en_US and en_GB do, so the whole code is the key, not its first
// part.
std::set<std::string> GetAllSupportedLanguages() {
  return {"sq_AL", "ar_AE", "be_BY", "bg_BG", "ca_ES", "zh_CN", "zh_TW", "hr_HR", "cs_CZ", "da_DK",
          "nl_NL", "en_XC", "en_XM", "en_GB", "en_US", "et_EE", "fi_FI", "fr_FR", "fr_XM", "de_DE",
          "el_GR", "he_IL", "hu_HU", "hi_IN", "is_IS", "it_IT", "ja_JP", "ko_KR", "lv_LV", "lt_LT",
          "mk_MK", "nn_NO", "no_NO", "nb_NO", "pl_PL", "pt_BR", "ro_RO", "ru_RU", "sh_YU", "sk_SK",
          "sl_SI", "es_QM", "es_ES", "sv_SE", "th_TH", "tr_TR", "uk_UA", "vi_VN"};
}

}  // namespace NOLTConstants
