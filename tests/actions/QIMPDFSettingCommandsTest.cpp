/*
 * PDF setting translations are written and removed in a property list under the test root, both by
 * script commands and by direct PDFSettingUtils calls. Each language has one flat array in which
 * names and translations alternate, so most checks compare that array along with the keys around
 * it. A script call performs its command at once, and the engine then rolls back or commits what
 * was performed. Files that cannot be read or hold the wrong types must come through with their
 * bytes unchanged.
 */
#include <gtest/gtest.h>

#include "ProgramsTestSupport.h"
#include "actions/PDFSettingUtils.h"
#include "actions/QIMRemovePDFSettingEntryCommand.h"
#include "actions/QIMWritePDFSettingEntryCommand.h"
#include "platform/PropertyList.h"

using namespace actionstest;
using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;
using testsupport::ReadFile;

namespace {

std::string SettingsFile() {
  return InRoot("/Library/Preferences/com.velto.PDFAdminSettings.plist");
}
// This is the path a first write stores under "PDFSettingsPath" when the file does not have one
// yet.
std::string SettingsFolder() {
  return InRoot("/Library/Application Support/Velto/Velto PDF/Settings");
}

// ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not the
// calling test.
void WriteSettings(PlistDict const& root) {
  std::string error;
  ASSERT_TRUE(platform::PropertyList::WriteXmlFile(SettingsFile(), root, error)) << error;
}

// Reading uses EXPECT_TRUE because the function returns a value; after a failed read the caller
// still gets whatever the value holds and its comparison goes on.
PlistValue ReadSettings() {
  PlistValue value;
  std::string error;
  EXPECT_TRUE(platform::PropertyList::ReadFile(SettingsFile(), value, error)) << error;
  return value;
}

// A file written by earlier installs, with a key that is not the table's.
PlistDict Existing(PlistArray english) {
  // Only the "en" array varies. The foreign settings path, the "fr" pair and "Owner" are there to
  // show that a change to one language leaves the rest of the file alone.
  return PlistDict{
      {"PDFSettingsPath", "/elsewhere/Settings"},
      {"PDFSettings", PlistDict{{"en", std::move(english)}, {"fr", PlistArray{"A", "a"}}}},
      {"Owner", "kept"}};
}

struct Case {
  char const* name;
  // When false, the case starts without a settings file.
  bool fileExists;
  PlistArray english;  // the "en" array of the existing file
  std::string script;
  // The text of the script's completion value, as Eval gives it.
  char const* result;
  PlistArray afterPerform;  // "en" after the script
  bool rollback;
  PlistArray afterEnd;  // "en" after the rollback or commit
  // A debug line expected after the run; an empty text here or in endLine skips that check.
  char const* performLine;
  char const* endLine;
};

TEST(QIMPDFSettingEntries, PerformRollbackAndCommit) {
  // Arrays are read in pairs from index 0. Writing 'Std' for "Standard" changes index 1 in place,
  // while removing "Standard" drops indices 0 and 1. A rollback of a removal puts the pair back at
  // the end, so {"Standard", "Norm", "Smallest", "Klein"} returns as {"Smallest", "Klein",
  // "Standard", "Norm"}: the same pairs in another order.
  Case cases[] = {
      {"write replaces in place, rollback writes the old one back",
       true,
       {"Standard", "Norm", "Smallest", "Klein"},
       "QIMWritePDFSettingEntry('en', 'Standard', 'Std')",
       "true",
       {"Standard", "Std", "Smallest", "Klein"},
       true,
       {"Standard", "Norm", "Smallest", "Klein"},
       "Preserved old PDF Setting translation for name \"Standard\" in language \"en\" of \"Norm\"",
       "Restored PDF Setting translation for name \"Standard\" in language \"en\" to \"Norm\""},
      {"write commits",
       true,
       {"Standard", "Norm"},
       "QIMWritePDFSettingEntry('en', 'Standard', 'Std')",
       "true",
       {"Standard", "Std"},
       false,
       {"Standard", "Std"},
       "PDF Setting translation for name \"Standard\" in language \"en\" set to \"Std\"",
       ""},
      {"a name differing in case is another name",
       true,
       {"Standard", "Norm"},
       "QIMWritePDFSettingEntry('en', 'standard', 'low')",
       "true",
       {"Standard", "Norm", "standard", "low"},
       true,
       {"Standard", "Norm"},
       "",
       "No prior PDF Setting translation existed for name \"standard\" in language \"en\" existed, "
       "removing"},
      // In an array of odd length the last name has no translation: a new
      // pair goes before it, so pairs stay at even indices, a second write
      // finds the first one's pair, and the rollback gives the array back.
      {"odd length: a name without a translation stays last",
       true,
       {"Standard", "Norm", "Print"},
       "QIMWritePDFSettingEntry('en', 'Print', 'Druck')",
       "true",
       {"Standard", "Norm", "Print", "Druck", "Print"},
       true,
       {"Standard", "Norm", "Print"},
       "",
       "PDF Setting translation for name \"Print\" in language \"en\" removed"},
      {"odd length: two writes of a new name make one pair",
       true,
       {"Standard", "Norm", "Print"},
       "QIMWritePDFSettingEntry('en', 'Smallest', 'K1') && "
       "QIMWritePDFSettingEntry('en', 'Smallest', 'K2')",
       "true",
       {"Standard", "Norm", "Smallest", "K2", "Print"},
       true,
       {"Standard", "Norm", "Print"},
       "Preserved old PDF Setting translation for name \"Smallest\" in language \"en\" of \"K1\"",
       "Restored PDF Setting translation for name \"Smallest\" in language \"en\" to \"K1\""},
      {"odd length: a one-element array",
       true,
       {"Print"},
       "QIMWritePDFSettingEntry('en', 'Standard', 'Norm')",
       "true",
       {"Standard", "Norm", "Print"},
       false,
       {"Standard", "Norm", "Print"},
       "",
       ""},
      {"odd length: an unpaired name is no pair to remove",
       true,
       {"Standard", "Norm", "Print"},
       "QIMRemovePDFSettingEntry('en', 'Print')",
       "true",
       {"Standard", "Norm", "Print"},
       true,
       {"Standard", "Norm", "Print"},
       "Old PDF Setting entry for name \"Print\" in language \"en\" not found, not removing.",
       ""},
      {"only the first of two pairs is replaced",
       true,
       {"Dup", "one", "Dup", "two"},
       "QIMWritePDFSettingEntry('en', 'Dup', 'new')",
       "true",
       {"Dup", "new", "Dup", "two"},
       true,
       {"Dup", "one", "Dup", "two"},
       "",
       ""},
      {"remove, rollback writes it back",
       true,
       {"Standard", "Norm", "Smallest", "Klein"},
       "QIMRemovePDFSettingEntry('en', 'Standard')",
       "true",
       {"Smallest", "Klein"},
       true,
       {"Smallest", "Klein", "Standard", "Norm"},
       "PDF Setting translation for name \"Standard\" in language \"en\" removed",
       "Restoring old PDF Setting translation for name \"Standard\" in language \"en\" to "
       "\"Norm\""},
      {"only the first of two pairs is removed",
       true,
       {"Dup", "one", "Dup", "two"},
       "QIMRemovePDFSettingEntry('en', 'Dup')",
       "true",
       {"Dup", "two"},
       false,
       {"Dup", "two"},
       "",
       ""},
      {"remove of a missing pair",
       true,
       {"Standard", "Norm"},
       "QIMRemovePDFSettingEntry('en', 'Other')",
       "true",
       {"Standard", "Norm"},
       true,
       {"Standard", "Norm"},
       "Old PDF Setting entry for name \"Other\" in language \"en\" not found, not removing.",
       "No prior PDF Setting translation existed for name \"Other\" in language \"en\" existed; "
       "skipping restore"},
      // A translation that is no string is no translation to read, but a
      // write still finds the name.
      {"a pair with a number for its translation",
       true,
       {"Standard", 5},
       "QIMWritePDFSettingEntry('en', 'Standard', 'Std')",
       "true",
       {"Standard", "Std"},
       true,
       {},
       "",
       ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one test root, so the file left by the row before must go first.
    std::filesystem::remove(SettingsFile());
    if (c.fileExists) WriteSettings(Existing(c.english));
    // A fresh engine for each row keeps the rollback or commit below to the commands of this row,
    // and the log to its lines.
    ScriptFixture f;
    EXPECT_EQ(f.Eval(c.script), c.result);
    PlistDict expected = Existing(c.afterPerform);
    // The whole dictionary is compared, which also catches a lost "fr" array or a changed "Owner".
    EXPECT_EQ(ReadSettings(), PlistValue(expected));
    // A rollback undoes the newest command first. With K1 and then K2 written for "Smallest", the
    // second command restores K1 and the first then removes the pair, which gives the starting
    // array back.
    bool ok =
        c.rollback ? f.engine.RollbackPerformedCommands() : f.engine.CommitPerformedCommands();
    EXPECT_TRUE(ok);
    // Where the old translation was the number 5 there was no text to preserve, so the rollback
    // removes the pair and "en" ends up empty instead of as it began.
    EXPECT_EQ(ReadSettings(), PlistValue(Existing(c.afterEnd)));
    if (*c.performLine) {
      EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug, c.performLine));
    }
    if (*c.endLine) {
      EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug, c.endLine));
    }
  }
}

TEST(QIMPDFSettingEntries, AFirstWriteCreatesTheFileAndItsRollbackLeavesTheEmptyArray) {
  ScriptFixture f;
  EXPECT_EQ(f.Eval("QIMWritePDFSettingEntry('de', 'Standard', 'Norm')"), "true");
  // Besides the new pair, a first write adds the settings path, since the file had none.
  EXPECT_EQ(
      ReadSettings(),
      PlistValue(PlistDict{{"PDFSettingsPath", SettingsFolder()},
                           {"PDFSettings", PlistDict{{"de", PlistArray{"Standard", "Norm"}}}}}));
  // The path is only recorded; the folder it names is not created.
  EXPECT_FALSE(std::filesystem::exists(SettingsFolder()));
  EXPECT_TRUE(f.engine.RollbackPerformedCommands());
  // The rollback takes out the pair but not what was made to hold it: the file, the path and the
  // empty "de" array stay.
  EXPECT_EQ(ReadSettings(),
            PlistValue(PlistDict{{"PDFSettingsPath", SettingsFolder()},
                                 {"PDFSettings", PlistDict{{"de", PlistArray{}}}}}));

  // Without a file a remove has nothing to do.
  std::filesystem::remove(SettingsFile());
  EXPECT_EQ(f.Eval("QIMRemovePDFSettingEntry('de', 'Standard')"), "true");
  // The successful remove must not create a file just to record that nothing was there.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  EXPECT_TRUE(PDFSettingUtils::RemovePDFSetting("de", "Standard"));
  f.engine.CommitPerformedCommands();
}

TEST(QIMPDFSettingEntries, AFileThatCannotBeReadIsNeverOverwritten) {
  // One file breaks off inside a key, so it does not parse; the other is well-formed but has a
  // string as its root, so there is no dictionary to add to.
  struct {
    char const* name;
    char const* contents;
  } files[] = {
      {"malformed", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>PDFSettings"},
      {"root not a dictionary",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>"},
  };
  for (auto const& file : files) {
    SCOPED_TRACE(file.name);
    testsupport::WriteFile(SettingsFile(), file.contents);
    ScriptFixture f;
    // An unreadable file makes the command answer false and log an error line, and the script
    // carries on without an exception.
    EXPECT_EQ(f.Eval("QIMWritePDFSettingEntry('en', 'Standard', 'Std')"), "false");
    EXPECT_TRUE(f.LoggedAt(LogAppender::kLogError,
                           "Unable to set PDF Setting translation for name \"Standard\" in "
                           "language \"en\" to \"Std\""));
    EXPECT_EQ(f.Eval("QIMRemovePDFSettingEntry('en', 'Standard')"), "false");
    EXPECT_TRUE(f.LoggedAt(LogAppender::kLogError,
                           "Unable to remove PDF Setting translation for name \"Standard\" in "
                           "language \"en\""));
    // Comparing the raw text shows that neither the write nor the remove replaced the file with a
    // fresh one, which would have lost its contents.
    EXPECT_EQ(ReadFile(SettingsFile()), file.contents);
  }
}

TEST(QIMPDFSettingEntries, TextsXmlCannotCarryFailWithAnErrorAndLeaveTheFile) {
  WriteSettings(Existing(PlistArray{"Standard", "Std"}));
  // The bytes are kept from before the calls, so even a rewrite with equal contents but another
  // layout would be noticed.
  std::string bytes = ReadFile(SettingsFile());
  ScriptFixture f;
  // The doubled backslash leaves the escape for the script to decode, so the command receives the
  // control character U+0001 itself. XML 1.0 has no way to write that character, not even as a
  // reference.
  EXPECT_EQ(f.Eval("QIMWritePDFSettingEntry('en', 'Standard', 'bad\\u0001')"), "false");
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogError,
                         "Unable to set PDF Setting translation for name \"Standard\" in "
                         "language \"en\" to \"bad\x01\""));
  // The language becomes a dictionary key, so a character that XML forbids must be refused there
  // as well as in a translation.
  EXPECT_EQ(f.Eval("QIMWritePDFSettingEntry('\\u001B', 'New', 'Neu')"), "false");
  EXPECT_EQ(ReadFile(SettingsFile()), bytes);
}

// An array of odd length ends in a name without its translation; a new pair
// must still read back, and the pairs before it stay as they were.
TEST(QIMPDFSettingEntries, ANewPairInAnOddArrayReadsBack) {
  // "Dangling" sits at index 2. Appending after it would pair "Dangling" with "High" and leave
  // "Hoch" alone, so the new pair has to go in at index 2 and push "Dangling" to index 4.
  WriteSettings(Existing(PlistArray{"Standard", "Std", "Dangling"}));
  ASSERT_TRUE(PDFSettingUtils::SetPDFSetting("en", "High", "Hoch"));
  std::string value;
  EXPECT_TRUE(PDFSettingUtils::GetPDFSetting("en", "High", value));
  EXPECT_EQ(value, "Hoch");
  EXPECT_TRUE(PDFSettingUtils::GetPDFSetting("en", "Standard", value));
  EXPECT_EQ(value, "Std");
  EXPECT_EQ(*ReadSettings().Find("PDFSettings")->Find("en"),
            PlistValue(PlistArray{"Standard", "Std", "High", "Hoch", "Dangling"}));
}

TEST(QIMPDFSettingEntries, WithoutAnApplicationSupportFolderAFirstWriteChangesNothing) {
  // The file is readable but has no settings path, so this write counts as a first one and has to
  // work the path out.
  WriteSettings(PlistDict{{"Owner", "kept"}});
  std::string bytes = ReadFile(SettingsFile());
  std::string support = InRoot("/Library/Application Support");
  std::filesystem::remove_all(support);
  // A plain file takes the place of the folder, so something exists at the path but it is not a
  // directory.
  testsupport::WriteFile(support, "a file where the folder belongs");
  ScriptFixture f;
  EXPECT_EQ(f.Eval("QIMWritePDFSettingEntry('en', 'Standard', 'Std')"), "false");
  EXPECT_EQ(ReadFile(SettingsFile()), bytes);
}

TEST(QIMPDFSettingEntries, ValuesOfTheWrongTypeAreRefusedAndCountsChecked) {
  // Here "en" holds a text where the array of pairs belongs. Set, remove and get all answer false
  // and do not convert or replace it.
  WriteSettings(PlistDict{{"PDFSettingsPath", "/p"}, {"PDFSettings", PlistDict{{"en", "text"}}}});
  std::string bytes = ReadFile(SettingsFile());
  EXPECT_FALSE(PDFSettingUtils::SetPDFSetting("en", "a", "b"));
  EXPECT_FALSE(PDFSettingUtils::RemovePDFSetting("en", "a"));
  // The preset text shows that a failed read leaves the caller's string as it was.
  std::string value = "unchanged";
  EXPECT_FALSE(PDFSettingUtils::GetPDFSetting("en", "a", value));
  EXPECT_EQ(value, "unchanged");
  EXPECT_EQ(ReadFile(SettingsFile()), bytes);
  ScriptFixture f;
  // A write takes exactly three arguments and a remove exactly two; other counts are script error
  // 20.
  EXPECT_EQ(f.CodeOf("QIMWritePDFSettingEntry('en', 'a')"), "20");
  EXPECT_EQ(f.CodeOf("QIMRemovePDFSettingEntry('en')"), "20");
  EXPECT_EQ(f.CodeOf("QIMRemovePDFSettingEntry('en', 'a', 'b')"), "20");
}

}  // namespace
