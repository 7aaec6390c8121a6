#include "actions/PDFSettingRestore.h"

#include "actions/CommandLogText.h"
#include "actions/PDFSettingUtils.h"

namespace PDFSettingRestore {

bool RestoreOldValue(LogAppender& log, std::string const& language, std::string const& name,
                     std::string const& oldValue) {
  log.AppendToLog(
      LogAppender::kLogDebug,
      commandlog::Text(
          "Restoring old PDF Setting translation for name \"%1%\" in language \"%2%\" to \"%3%\"",
          name, language, oldValue));
  if (PDFSettingUtils::SetPDFSetting(language, name, oldValue)) {
    log.AppendToLog(
        LogAppender::kLogDebug,
        commandlog::Text(
            "Restored PDF Setting translation for name \"%1%\" in language \"%2%\" to \"%3%\"",
            name, language, oldValue));
    return true;
  }
  log.AppendToLog(
      LogAppender::kLogError,
      commandlog::Text(
          "Unable to restore PDF Setting translation for name \"%1%\" in language \"%2%\" to "
          "\"%3%\"",
          name, language, oldValue));
  return false;
}

}  // namespace PDFSettingRestore
