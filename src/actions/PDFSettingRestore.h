#pragma once
// The rollback step that both PDF setting commands share: writing a kept
// translation back, with its log lines.

#include <string>

#include "foundation/LogAppender.h"

namespace PDFSettingRestore {

bool RestoreOldValue(LogAppender& log, std::string const& language, std::string const& name,
                     std::string const& oldValue);

}  // namespace PDFSettingRestore
