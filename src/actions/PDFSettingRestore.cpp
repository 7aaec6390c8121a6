/*
 * Writes a kept PDF setting translation back and logs the attempt and its outcome, failure at
 * error level and the rest at debug level.
 */
#include "actions/PDFSettingRestore.h"

#include "actions/PDFSettingUtils.h"
#include "actions/QIMCommandLines.h"

namespace PDFSettingRestore {

bool RestoreOldValue(LogAppender& log, std::string const& language, std::string const& name,
                     std::string const& oldValue) {
  log.AppendToLog(
      LogAppender::kLogDebug,
      QIMCommandLines::Line(
          "Restoring old PDF Setting translation for name \"%1%\" in language \"%2%\" to \"%3%\"",
          name, language, oldValue));
  // SetPDFSetting replaces the value of an existing pair and adds the pair when it is gone, so
  // this restores a translation after a change as well as after a removal.
  if (PDFSettingUtils::SetPDFSetting(language, name, oldValue)) {
    log.AppendToLog(
        LogAppender::kLogDebug,
        QIMCommandLines::Line(
            "Restored PDF Setting translation for name \"%1%\" in language \"%2%\" to \"%3%\"",
            name, language, oldValue));
    return true;
  }
  log.AppendToLog(
      LogAppender::kLogError,
      QIMCommandLines::Line(
          "Unable to restore PDF Setting translation for name \"%1%\" in language \"%2%\" to "
          "\"%3%\"",
          name, language, oldValue));
  return false;
}

}  // namespace PDFSettingRestore
