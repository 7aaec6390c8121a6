/*
 * Looks up, stores and removes PDF setting translations in one preferences file. Under
 * "PDFSettings" each language has a flat array in which names and translations alternate, so a
 * name sits at an even index and its translation right after it. Each call reads the file afresh,
 * and the changing calls write the whole property list back, which keeps its other entries.
 */
#include "actions/PDFSettingUtils.h"

#include <algorithm>

#include "actions/PlistFileRead.h"
#include "foundation/MacUtils.h"
#include "platform/FolderLookup.h"
#include "platform/PropertyList.h"

using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;

namespace PDFSettingUtils {
namespace {

constexpr char kFileName[] = "com.velto.PDFAdminSettings.plist";

// Only the Application Support folder is looked up; the rest is appended as text and is neither
// checked nor made here.
bool SettingsFolderPath(std::string& path) {
  std::string support;
  if (!MacUtils::StdStringFindFolder(platform::kLocalDomain,
                                     platform::kApplicationSupportFolderType, 1, support))
    return false;
  path = support + "/Velto/Velto PDF/Settings";
  return true;
}

using ReadResult = PlistFileRead::Result;

ReadResult ReadRoot(std::string const& path, PlistValue& root) {
  return PlistFileRead::RootDictionary(path, root, MacUtils::ReadPropertyListFile);
}

// The index of the first pair (an even position and the one after it) whose
// name is a string equal to `name`, or the array's size. An unpaired last
// element is no pair.
std::size_t FindName(PlistArray const& pairs, std::string const& name) {
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    std::string const* text = pairs[i].Get<std::string>();
    if (text && *text == name) return i;
  }
  return pairs.size();
}

}  // namespace

bool SettingsFilePath(std::string& path) {
  std::string preferences;
  if (!MacUtils::StdStringFindFolder(platform::kLocalDomain, platform::kPreferencesFolderType, 1,
                                     preferences))
    return false;
  path = preferences + "/" + kFileName;
  return true;
}

Lookup FindPDFSetting(std::string const& language, std::string const& name, std::string& value) {
  std::string path;
  if (!SettingsFilePath(path)) return Lookup::kUnreadable;
  PlistValue root;
  // A missing file means that no translation is set, while an unreadable one leaves the question
  // open; the separate results let a caller tell the two apart.
  switch (ReadRoot(path, root)) {
    case ReadResult::kMissing:
      return Lookup::kAbsent;
    case ReadResult::kUnreadable:
      return Lookup::kUnreadable;
    case ReadResult::kRead:
      break;
  }
  // A missing step on the way, or a language entry that is no array, leaves `pairs` null and
  // counts as absent.
  PlistValue const* settings = root.Find("PDFSettings");
  PlistValue const* entry = settings ? settings->Find(language) : nullptr;
  PlistArray const* pairs = entry ? entry->Get<PlistArray>() : nullptr;
  if (!pairs) return Lookup::kAbsent;
  for (std::size_t i = 0; i + 1 < pairs->size(); i += 2) {
    std::string const* key = (*pairs)[i].Get<std::string>();
    std::string const* translation = (*pairs)[i + 1].Get<std::string>();
    // Both halves must be strings. A pair with the right name but another kind of value is passed
    // over, and a later pair of that name can still answer. `value` is written only on a match.
    if (key && translation && *key == name) {
      value = *translation;
      return Lookup::kFound;
    }
  }
  return Lookup::kAbsent;
}

// Absent and unreadable both become false here; FindPDFSetting keeps them apart.
bool GetPDFSetting(std::string const& language, std::string const& name, std::string& value) {
  return FindPDFSetting(language, name, value) == Lookup::kFound;
}

bool SetPDFSetting(std::string const& language, std::string const& name, std::string const& value) {
  std::string path;
  if (!SettingsFilePath(path)) return false;
  PlistValue root;
  // Stopping here keeps a file that could not be understood from being overwritten. A missing file
  // goes on, with `root` relied on to be a dictionary.
  if (ReadRoot(path, root) == ReadResult::kUnreadable) return false;
  PlistDict& dict = *root.Get<PlistDict>();
  // Added only when absent, so a path already in the file is kept.
  if (!dict.count("PDFSettingsPath")) {
    std::string folder;
    if (!SettingsFolderPath(folder)) return false;
    dict["PDFSettingsPath"] = folder;
  }
  // Creates the dictionary on first use. An existing value of another type makes the call fail
  // before the write, so the additions made so far exist only in memory and are dropped.
  PlistDict* settings = dict.try_emplace("PDFSettings", PlistDict{}).first->second.Get<PlistDict>();
  if (!settings) return false;
  PlistArray* pairs = settings->try_emplace(language, PlistArray{}).first->second.Get<PlistArray>();
  if (!pairs) return false;
  // An index below the size is always the start of a full pair, so the element at `at + 1` exists.
  std::size_t at = FindName(*pairs, name);
  if (at < pairs->size()) {
    (*pairs)[at + 1] = value;
  } else {
    // A new pair goes before an unpaired last element, so that every pair
    // keeps an even index (where reads look) and removing the pair gives
    // back the array as it was.
    auto where = pairs->size() % 2 ? pairs->end() - 1 : pairs->end();
    // With "a", "1", "x" the size is 3 and the insertion point is index 2, giving "a", "1", name,
    // value, "x".
    pairs->insert(where, {PlistValue(name), PlistValue(value)});
  }
  return MacUtils::WritePropertyListFile(path, root);
}

bool RemovePDFSetting(std::string const& language, std::string const& name) {
  std::string path;
  if (!SettingsFilePath(path)) return false;
  PlistValue root;
  if (auto settled = PlistFileRead::RemovalSettled(ReadRoot(path, root))) return *settled;
  PlistDict& dict = *root.Get<PlistDict>();
  auto settings = dict.find("PDFSettings");
  // Nothing to remove counts as success and the file is not rewritten, whereas a value of an
  // unexpected type below is a failure.
  if (settings == dict.end()) return true;
  PlistDict* languages = settings->second.Get<PlistDict>();
  if (!languages) return false;
  auto entry = languages->find(language);
  if (entry == languages->end()) return true;
  PlistArray* pairs = entry->second.Get<PlistArray>();
  if (!pairs) return false;
  std::size_t at = FindName(*pairs, name);
  if (at == pairs->size()) return true;
  // The end is exclusive: for `at` 2, elements 2 and 3 go. Later pairs move down by two and so
  // keep even indices. The language's array stays, even when it is now empty.
  pairs->erase(pairs->begin() + long(at), pairs->begin() + long(at + 2));
  return MacUtils::WritePropertyListFile(path, root);
}

}  // namespace PDFSettingUtils
