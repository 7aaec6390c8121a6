#pragma once
// Sets the translation of a PDF setting name in one language, keeping the
// translation that was there for the rollback, which writes it back or, when
// there was none, removes the pair again.
//
// Threads: the thread of the payload operation.

#include <string>

#include "actions/QIMPDFSettingEntryCommand.h"

class QIMWritePDFSettingEntryCommand : public QIMPDFSettingEntryCommand {
 public:
  QIMWritePDFSettingEntryCommand(LogAppender& log, std::string const& language,
                                 std::string const& name, std::string const& value);

  std::string GetName() const override { return "QIMWritePDFSettingEntryCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;

 private:
  std::string value_;
};
