/*
 * Looks up one localized string in the main bundle and hands it to the caller converted from
 * UTF-16 to UTF-8.
 */
#include "foundation/LocalizationUtilities.h"

#include "foundation/MacUtils.h"
#include "platform/MainBundle.h"

bool LocalizationUtilities::GetUserInterfaceLanguage(std::string& code) {
  const std::optional<std::u16string> answer =
      platform::MainBundle::LocalizedString("VELTO_LANGUAGE_ISO", "en_US", "Localizable");
  if (!answer) return false;
  code = MacUtils::CFStringRefToUTF8StdString(*answer);
  return true;
}
