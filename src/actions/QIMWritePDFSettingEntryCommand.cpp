/*
 * Writes one setting translation and can take the write back. DoPerform reads the present value
 * into hadOld_ and oldValue_, and DoRollback chooses by hadOld_ between restoring and removing, so
 * a rollback has meaning only after a perform on the same object.
 */
#include "actions/QIMWritePDFSettingEntryCommand.h"

#include "actions/PDFSettingUtils.h"
#include "actions/QIMCommandLines.h"

QIMWritePDFSettingEntryCommand::QIMWritePDFSettingEntryCommand(LogAppender& log,
                                                               std::string const& language,
                                                               std::string const& name,
                                                               std::string const& value)
    : QIMPDFSettingEntryCommand(log, language, name), value_(value) {}

bool QIMWritePDFSettingEntryCommand::DoPerform() {
  // Read before the write, which would otherwise replace the value that the rollback needs.
  hadOld_ = PDFSettingUtils::GetPDFSetting(language_, name_, oldValue_);
  if (hadOld_) LogPreservedOldValue();
  if (PDFSettingUtils::SetPDFSetting(language_, name_, value_)) {
    log_.AppendToLog(LogAppender::kLogDebug,
                     QIMCommandLines::Line("PDF Setting translation for name \"%1%\" in language "
                                           "\"%2%\" set to \"%3%\"",
                                           name_, language_, value_));
    return true;
  }
  log_.AppendToLog(
      LogAppender::kLogError,
      QIMCommandLines::Line("Unable to set PDF Setting translation for name \"%1%\" in "
                            "language \"%2%\" to \"%3%\"",
                            name_, language_, value_));
  return false;
}

bool QIMWritePDFSettingEntryCommand::DoRollback() {
  // The choice also holds after a failed write, since hadOld_ is set before the write is tried.
  if (hadOld_) return RestoreOldValue();
  log_.AppendToLog(
      LogAppender::kLogDebug,
      QIMCommandLines::Line("No prior PDF Setting translation existed for name \"%1%\" in "
                            "language \"%2%\" existed, removing",
                            name_, language_));
  return ReportRemoval(PDFSettingUtils::RemovePDFSetting(language_, name_));
}
