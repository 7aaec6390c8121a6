/*
 * Looks a setting name up in one language, keeps the value it finds and then removes the pair. The
 * lookup result is remembered in `hadOld_`, which decides on rollback whether there is a value to
 * write back.
 */
#include "actions/QIMRemovePDFSettingEntryCommand.h"

#include "actions/PDFSettingUtils.h"
#include "actions/QIMCommandLines.h"

QIMRemovePDFSettingEntryCommand::QIMRemovePDFSettingEntryCommand(LogAppender& log,
                                                                 std::string const& language,
                                                                 std::string const& name)
    : QIMPDFSettingEntryCommand(log, language, name) {}

bool QIMRemovePDFSettingEntryCommand::DoPerform() {
  PDFSettingUtils::Lookup lookup = PDFSettingUtils::FindPDFSetting(language_, name_, oldValue_);
  // This records that a value was found, not that it was removed, so a rollback after a failed
  // removal still writes the old value back.
  hadOld_ = lookup == PDFSettingUtils::Lookup::kFound;
  bool removed = false;
  if (hadOld_) {
    LogPreservedOldValue();
    removed = PDFSettingUtils::RemovePDFSetting(language_, name_);
  } else if (lookup == PDFSettingUtils::Lookup::kAbsent) {
    log_.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line("Old PDF Setting entry for name \"%1%\" in language \"%2%\" "
                              "not found, not removing.",
                              name_, language_));
    // An absent pair is already the wanted state, so this counts as success.
    return true;
  }
  // A file that cannot be read may hold the pair: that is no success.
  return ReportRemoval(removed);
}

bool QIMRemovePDFSettingEntryCommand::DoRollback() {
  if (hadOld_) return RestoreOldValue();
  log_.AppendToLog(
      LogAppender::kLogDebug,
      QIMCommandLines::Line("No prior PDF Setting translation existed for name \"%1%\" in "
                            "language \"%2%\" existed; skipping restore",
                            name_, language_));
  return true;
}
