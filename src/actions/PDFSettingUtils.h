#pragma once
// The machine-wide table of translated PDF setting names, kept in
// "com.velto.PDFAdminSettings.plist" in the local Preferences folder: under
// "PDFSettings" each language maps to an array of alternating names and
// translations; "PDFSettingsPath" records the folder of the PDF settings
// themselves. Every call reads the file afresh and writes it back whole
// (through a temporary file and a rename), keeping every other key.
//
// A file that exists but cannot be read or parsed, or whose root is no
// dictionary, is never replaced: reads, writes and removes fail on it.
//
// Threads: the thread of the payload operation; the file has no lock.

#include <string>

namespace PDFSettingUtils {

enum class Lookup { kFound, kAbsent, kUnreadable };

// The translation of `name` in `language`: the first pair whose name is equal
// (case counts) and whose translation is a string. `value` is set only when
// found.
Lookup FindPDFSetting(std::string const& language, std::string const& name, std::string& value);

// True and the translation when found; false otherwise, `value` unchanged.
bool GetPDFSetting(std::string const& language, std::string const& name, std::string& value);

// Sets the translation of the first pair of that name, or adds a pair (before
// an unpaired last element, so pairs stay at even indices); true when the
// file was written.
bool SetPDFSetting(std::string const& language, std::string const& name, std::string const& value);

// Removes the first pair of that name (an unpaired last element is no pair
// and stays); true when no such pair is left
// (removed, or there was none).
bool RemovePDFSetting(std::string const& language, std::string const& name);

// The real path of the settings file; false when the Preferences folder
// cannot be found or made.
bool SettingsFilePath(std::string& path);

}  // namespace PDFSettingUtils
