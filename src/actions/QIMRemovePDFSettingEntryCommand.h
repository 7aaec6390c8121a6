#pragma once
// Removes the translation of a PDF setting name in one language, keeping it
// so that a rollback writes it back.
//
// Threads: the thread of the payload operation.

#include <string>

#include "actions/QIMPDFSettingEntryCommand.h"

class QIMRemovePDFSettingEntryCommand : public QIMPDFSettingEntryCommand {
 public:
  QIMRemovePDFSettingEntryCommand(LogAppender& log, std::string const& language,
                                  std::string const& name);

  std::string GetName() const override { return "QIMRemovePDFSettingEntryCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
};
