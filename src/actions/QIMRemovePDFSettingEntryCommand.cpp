#include "actions/QIMRemovePDFSettingEntryCommand.h"

#include "actions/PDFSettingRestore.h"
#include "actions/PDFSettingUtils.h"
#include "actions/QIMCommandLines.h"

QIMRemovePDFSettingEntryCommand::QIMRemovePDFSettingEntryCommand(LogAppender& log,
                                                                 std::string const& language,
                                                                 std::string const& name)
    : QIMCommand(log), language_(language), name_(name) {}

bool QIMRemovePDFSettingEntryCommand::DoPerform() {
  PDFSettingUtils::Lookup lookup = PDFSettingUtils::FindPDFSetting(language_, name_, oldValue_);
  hadOld_ = lookup == PDFSettingUtils::Lookup::kFound;
  bool removed = false;
  if (hadOld_) {
    log_.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line("Preserved old PDF Setting translation for name \"%1%\" in "
                              "language \"%2%\" of \"%3%\"",
                              name_, language_, oldValue_));
    removed = PDFSettingUtils::RemovePDFSetting(language_, name_);
  } else if (lookup == PDFSettingUtils::Lookup::kAbsent) {
    log_.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line("Old PDF Setting entry for name \"%1%\" in language \"%2%\" "
                              "not found, not removing.",
                              name_, language_));
    return true;
  }
  // A file that cannot be read may hold the pair: that is no success.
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

bool QIMRemovePDFSettingEntryCommand::DoRollback() {
  if (hadOld_) return PDFSettingRestore::RestoreOldValue(log_, language_, name_, oldValue_);
  log_.AppendToLog(
      LogAppender::kLogDebug,
      QIMCommandLines::Line("No prior PDF Setting translation existed for name \"%1%\" in "
                            "language \"%2%\" existed; skipping restore",
                            name_, language_));
  return true;
}
