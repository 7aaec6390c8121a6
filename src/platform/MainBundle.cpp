/*
 * Finds the running program's bundle folder, works out which localization suits the user, and
 * looks up strings in that localization's tables. LocalizedString ties the steps together: Path
 * gives the bundle, PreferredLanguages gives the wanted languages from the process arguments or
 * the environment, ChosenLocalization matches them against the .lproj folders, and the table is
 * then read as a property list. The only shared state is the test path, kept under a mutex; the
 * rest is read afresh on each call.
 */
#include "platform/MainBundle.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/PropertyList.h"
#include "platform/SystemLog.h"
#include "platform/TextConversion.h"

namespace platform {
namespace {

// Guards gTestPath, which Path copies and SetPathForTesting replaces. An empty gTestPath means
// that no override is set.
std::mutex gTestPathMutex;
std::string gTestPath;

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/tool" the substr below would give an empty text instead of the root folder.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Tests the disk on each call, so the layout follows whether a "Contents" folder exists now. The
// resources folder itself may be missing; callers find that out when they open something in it.
std::string ResourcesOf(const std::string& bundlePath) {
  if (IsDirectory(bundlePath + "/Contents")) return bundlePath + "/Contents/Resources";
  return bundlePath + "/Resources";
}

std::string Trim(const std::string& text, const char* characters) {
  const size_t first = text.find_first_not_of(characters);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

// "(fr_FR, \"en\")" or a bare "fr_FR": the languages of the argument value.
std::vector<std::string> LanguagesOfArgument(const std::string& value) {
  std::string list = Trim(value, " \t\n");
  if (!list.empty() && list.front() == '(') list.erase(0, 1);
  if (!list.empty() && list.back() == ')') list.pop_back();
  std::vector<std::string> languages;
  size_t start = 0;
  // With "<=" an empty list still gets one pass, whose empty piece is dropped. After the last
  // piece, start is size + 1, which ends the loop. For (fr_FR, "en") the pieces are fr_FR and then
  // "en" with its blank and quotes, which Trim removes.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string language = Trim(list.substr(start, comma - start), " \t\n\"");
    if (!language.empty()) languages.push_back(language);
    start = comma + 1;
  }
  return languages;
}

// "fr_FR.UTF-8@euro" gives "fr_FR"; the C locale gives nothing.
std::string LanguageOfLocale(const std::string& locale) {
  std::string language = locale.substr(0, locale.find_first_of(".@"));
  if (language == "C" || language == "POSIX") return std::string();
  return language;
}

// Gives both spellings one form for comparison: "pt-BR" becomes "pt_BR". Used on names only while
// matching, never on a name that becomes part of a path.
std::string Normalised(std::string language) {
  std::replace(language.begin(), language.end(), '-', '_');
  return language;
}

// Expects a normalised code. Without a "_", find gives npos and the whole code is the language.
std::string LanguagePart(const std::string& code) { return code.substr(0, code.find('_')); }

std::vector<std::string> ProcessArguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  size_t start = 0;
  // Each argument in /proc/self/cmdline ends in a NUL, so "<" keeps the final NUL from adding an
  // empty argument. Empty arguments in between are kept, which preserves the pairing of an option
  // with its value. An unreadable file gives an empty list.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

std::string DevelopmentRegion(const std::string& bundlePath) {
  for (const std::string& info :
       {bundlePath + "/Contents/Info.plist", bundlePath + "/Resources/Info.plist"}) {
    PlistValue root;
    std::string error;
    if (::access(info.c_str(), F_OK) != 0) continue;
    // A file that cannot be read passes the search on to the next place, whereas one that can be
    // read settles it, even when it names no region.
    if (!PropertyList::ReadFile(info, root, error)) continue;
    if (const PlistValue* region = root.Find("CFBundleDevelopmentRegion")) {
      if (const auto* text = region->Get<std::string>()) return *text;
    }
    return std::string();
  }
  return std::string();
}

}  // namespace

std::string MainBundle::BundlePathOfExecutable(const std::string& executablePath) {
  const std::string folder = ParentOf(executablePath);
  // "/Apps/X.app/Contents/MacOS/X" lies in "/Apps/X.app/Contents/MacOS", and two steps up from
  // there is "/Apps/X.app".
  if (EndsWith(folder, "/Contents/MacOS")) return ParentOf(ParentOf(folder));
  return folder;
}

std::string MainBundle::Path() {
  {
    std::lock_guard<std::mutex> lock(gTestPathMutex);
    // An override that is not a folder gives no bundle at all, rather than falling back to the
    // executable's.
    if (!gTestPath.empty()) return IsDirectory(gTestPath) ? gTestPath : std::string();
  }
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path off without an error and adds no NUL. A length that fills the buffer
  // may therefore be a cut path and is refused, and the string is built from the length.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::string();
  const std::string bundle = BundlePathOfExecutable(std::string(buffer, size_t(length)));
  return IsDirectory(bundle) ? bundle : std::string();
}

void MainBundle::SetPathForTesting(const std::string& path) {
  std::lock_guard<std::mutex> lock(gTestPathMutex);
  gTestPath = path;
}

std::vector<std::string> MainBundle::PreferredLanguagesFrom(
    const std::vector<std::string>& arguments,
    const std::function<std::optional<std::string>(const std::string&)>& environment) {
  // The bound leaves a value after the option, so a trailing "-AppleLanguages" is ignored. One
  // whose value names no language is passed over, and a later one may still decide.
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-AppleLanguages") {
      std::vector<std::string> languages = LanguagesOfArgument(arguments[i + 1]);
      if (!languages.empty()) return languages;
    }
  }
  std::vector<std::string> languages;
  if (std::optional<std::string> list = environment("LANGUAGE")) {
    size_t start = 0;
    while (start <= list->size()) {
      size_t colon = list->find(':', start);
      if (colon == std::string::npos) colon = list->size();
      const std::string language = LanguageOfLocale(list->substr(start, colon - start));
      if (!language.empty()) languages.push_back(language);
      start = colon + 1;
    }
    // A list holding only "C" or empty entries names no language, so the locale variables are
    // tried next.
    if (!languages.empty()) return languages;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> locale = environment(name);
    // An empty variable counts as unset. LC_ALL="" with LANG=fr_FR.UTF-8 gives "fr_FR", but
    // LC_ALL=C with the same LANG stops the loop and gives "en".
    if (!locale || locale->empty()) continue;
    const std::string language = LanguageOfLocale(*locale);
    if (!language.empty()) return {language};
    break;  // the first setting that is set decides, as for the C library
  }
  return {"en"};
}

std::vector<std::string> MainBundle::PreferredLanguages() {
  return PreferredLanguagesFrom(ProcessArguments(),
                                [](const std::string& name) -> std::optional<std::string> {
                                  const char* value = std::getenv(name.c_str());
                                  if (value == nullptr) return std::nullopt;
                                  return std::string(value);
                                });
}

std::vector<std::string> MainBundle::Localizations(const std::string& bundlePath) {
  std::vector<std::string> names;
  const std::string resources = ResourcesOf(bundlePath);
  DIR* dir = ::opendir(resources.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The size test drops a folder named just ".lproj", which would give an empty name.
    // IsDirectory follows symbolic links, so a linked folder counts.
    if (name.size() > 6 && EndsWith(name, ".lproj") && IsDirectory(resources + "/" + name)) {
      names.push_back(name.substr(0, name.size() - 6));
    }
  }
  ::closedir(dir);
  // readdir promises no order. Sorting makes the first match and the last-resort choice in
  // ChosenLocalization the same on each run.
  std::sort(names.begin(), names.end());
  return names;
}

std::string MainBundle::ChosenLocalization(const std::string& bundlePath,
                                           const std::vector<std::string>& preferred) {
  const std::vector<std::string> available = Localizations(bundlePath);
  if (available.empty()) return std::string();
  // All three passes run for one wanted language before the next is considered, so a weaker match
  // for an earlier language beats an exact one for a later. With "en" and "pt_BR" available,
  // "pt-PT" then "en" gives "pt_BR": no pt_PT, no pt, but the same language part. The name is
  // returned as the folder spells it, because LocalizedString builds a path from it.
  for (const std::string& wanted : preferred) {
    const std::string code = Normalised(wanted);
    const std::string language = LanguagePart(code);
    for (const std::string& name : available) {
      if (Normalised(name) == code) return name;
    }
    for (const std::string& name : available) {
      if (Normalised(name) == language) return name;
    }
    for (const std::string& name : available) {
      if (LanguagePart(Normalised(name)) == language) return name;
    }
  }
  const std::string region = DevelopmentRegion(bundlePath);
  // An empty region, meaning none was found, cannot match, because Localizations yields no empty
  // names.
  if (std::find(available.begin(), available.end(), region) != available.end()) return region;
  return available.front();
}

std::optional<std::u16string> MainBundle::LocalizedString(const std::string& key,
                                                          const std::string& value,
                                                          const std::string& table) {
  const std::string bundle = Path();
  if (bundle.empty()) return std::nullopt;

  const std::string fallbackText = value.empty() ? key : value;
  // If the fallback text itself cannot be converted, the caller gets an empty string, since
  // nullopt is kept for a missing bundle.
  std::u16string fallback = Utf8ToUtf16(fallbackText).value_or(std::u16string());

  const std::string localization = ChosenLocalization(bundle, PreferredLanguages());
  if (localization.empty()) return fallback;
  const std::string tablePath = ResourcesOf(bundle) + "/" + localization + ".lproj/" +
                                (table.empty() ? std::string("Localizable") : table) + ".strings";
  // A localization without this table is an ordinary case and stays out of the log; only a table
  // that exists but fails to read is reported below.
  if (::access(tablePath.c_str(), F_OK) != 0) return fallback;

  PlistValue strings;
  std::string error;
  if (!PropertyList::ReadFile(tablePath, strings, error)) {
    SystemLog::Write(SystemLog::Priority::kWarning, "Unable to read string table: " + error);
    return fallback;
  }
  const PlistValue* entry = strings.Find(key);
  if (entry == nullptr) return fallback;
  const auto* text = entry->Get<std::string>();
  // An entry that is not a string is treated like a missing key.
  if (text == nullptr) return fallback;
  std::optional<std::u16string> converted = Utf8ToUtf16(*text);
  if (!converted) {
    SystemLog::Write(SystemLog::Priority::kWarning,
                     "String table " + tablePath + " holds text that is not UTF-8 for " + key);
    return fallback;
  }
  return converted;
}

}  // namespace platform
