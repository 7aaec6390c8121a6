/*
 * Supplies the restore step and the log reports for commands that change one PDF setting
 * translation, identified by language and name. A derived command must fill oldValue_ before it
 * calls LogPreservedOldValue or RestoreOldValue, since both use it as it stands.
 */
#include "actions/QIMPDFSettingEntryCommand.h"

#include "actions/PDFSettingUtils.h"
#include "actions/QIMCommandLines.h"

// Only logs; fetching and storing the old translation is the derived command's part.
void QIMPDFSettingEntryCommand::LogPreservedOldValue() {
  log_.AppendToLog(
      LogAppender::kLogDebug,
      QIMCommandLines::Line("Preserved old PDF Setting translation for name \"%1%\" in "
                            "language \"%2%\" of \"%3%\"",
                            name_, language_, oldValue_));
}

// Does not look at hadOld_, so the caller must know that a translation was kept. Otherwise
// oldValue_ still has its initial empty text, and that would be written.
bool QIMPDFSettingEntryCommand::RestoreOldValue() {
  log_.AppendToLog(
      LogAppender::kLogDebug,
      QIMCommandLines::Line(
          "Restoring old PDF Setting translation for name \"%1%\" in language \"%2%\" to \"%3%\"",
          name_, language_, oldValue_));
  if (PDFSettingUtils::SetPDFSetting(language_, name_, oldValue_)) {
    log_.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line(
            "Restored PDF Setting translation for name \"%1%\" in language \"%2%\" to \"%3%\"",
            name_, language_, oldValue_));
    return true;
  }
  log_.AppendToLog(
      LogAppender::kLogError,
      QIMCommandLines::Line(
          "Unable to restore PDF Setting translation for name \"%1%\" in language \"%2%\" to "
          "\"%3%\"",
          name_, language_, oldValue_));
  return false;
}

// The caller does the removal and passes its outcome in; getting the same value back lets it log
// and return in one step.
bool QIMPDFSettingEntryCommand::ReportRemoval(bool removed) {
  if (removed) {
    log_.AppendToLog(LogAppender::kLogDebug,
                     QIMCommandLines::Line(
                         "PDF Setting translation for name \"%1%\" in language \"%2%\" removed",
                         name_, language_));
    return true;
  }
  log_.AppendToLog(
      LogAppender::kLogError,
      QIMCommandLines::Line("Unable to remove PDF Setting translation for name \"%1%\" in language "
                            "\"%2%\"",
                            name_, language_));
  return false;
}
