#pragma once
// Stands in for the running application's bundle as Cocoa and CoreFoundation
// give it (CFBundleGetMainBundle, CFBundleCopyLocalizedString, the choice of
// a localization from the user's preferred languages).
//
// The main bundle is the folder "<X>" when the executable lies in
// "<X>/Contents/MacOS", else the folder that holds the executable. Its
// localizations are the "<name>.lproj" folders of its resources folder
// ("Contents/Resources", or "Resources" for a bundle without "Contents"). A
// string table "<table>.strings" there holds an XML or binary property-list
// dictionary of strings (a form the Mac reads too).
//
// Preferred languages: the value of the "-AppleLanguages" argument of the
// process (such as "(fr_FR)" or "(fr_FR, en)"), as on the Mac, where it
// overrides the user's settings; else the Linux locale settings LANGUAGE (a
// ":" list), LC_ALL, LC_MESSAGES and LANG, the first one set; else "en".
//
// Thread-safety: every member may be called from any thread.
// SetPathForTesting must not race with the others.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class MainBundle {
 public:
  // Real path of the main bundle; empty when the executable's location cannot
  // be read or the folder does not exist.
  static std::string Path();

  // Points the main bundle at a folder for this process; an empty text goes
  // back to the executable's bundle.
  static void SetPathForTesting(const std::string& path);

  // The bundle folder of an executable at `executablePath` (a real path).
  static std::string BundlePathOfExecutable(const std::string& executablePath);

  // The user's preferred languages, most preferred first; never empty.
  static std::vector<std::string> PreferredLanguages();

  // The same from given process arguments and an environment lookup (which
  // answers nullopt for a variable that is not set).
  static std::vector<std::string> PreferredLanguagesFrom(
      const std::vector<std::string>& arguments,
      const std::function<std::optional<std::string>(const std::string&)>& environment);

  // The names (without ".lproj") of the localizations of the bundle at
  // `bundlePath`, sorted.
  static std::vector<std::string> Localizations(const std::string& bundlePath);

  // The localization the bundle at `bundlePath` is shown in for `preferred`:
  // for the first preferred language that any localization serves, the exact
  // name, else the bare language ("fr" for "fr_FR"), else a localization of
  // the same language with another region; when none serves, the bundle's
  // development region ("CFBundleDevelopmentRegion") if it has it, else the
  // first localization. Empty when the bundle has no localizations. "-" and
  // "_" are taken alike between language and region.
  static std::string ChosenLocalization(const std::string& bundlePath,
                                        const std::vector<std::string>& preferred);

  // The main bundle's localized string for `key` in `table` (default
  // "Localizable"), from the localization chosen for the preferred
  // languages. A key that the chosen table lacks (or no table) gives `value`,
  // or the key itself when `value` is empty. nullopt only when there is no
  // main bundle. The text is UTF-16, the platform's string form (see
  // foundation/MacUtils.h). An unreadable table is reported to the system log
  // and read as empty.
  static std::optional<std::u16string> LocalizedString(const std::string& key,
                                                       const std::string& value,
                                                       const std::string& table = "Localizable");
};

}  // namespace platform
