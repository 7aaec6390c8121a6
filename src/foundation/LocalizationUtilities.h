#pragma once
// The language of the installer's own user interface: the installer code
// ("en_US", "fr_FR" ...) that the application bundle's localization, chosen
// for the user's preferred languages, declares under "VELTO_LANGUAGE_ISO"
// in its "Localizable" string table. Each localization of the application
// carries that entry; a table that lacks it gives "en_US".
//
// Thread-safety: any thread may call.

#include <string>

class LocalizationUtilities {
 public:
  // Sets `code` and returns true; false, `code` untouched, when there is no
  // main bundle. Throws the std::runtime_error of
  // MacUtils::CFStringRefToUTF8StdString when the answer has no UTF-8 form.
  static bool GetUserInterfaceLanguage(std::string& code);
};
