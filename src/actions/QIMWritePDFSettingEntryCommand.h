#pragma once
// Sets the translation of a PDF setting name in one language, keeping the
// translation that was there for the rollback, which writes it back or, when
// there was none, removes the pair again.
//
// Threads: the thread of the payload operation.

#include <string>

#include "actions/QIMCommand.h"

class QIMWritePDFSettingEntryCommand : public QIMCommand {
 public:
  QIMWritePDFSettingEntryCommand(LogAppender& log, std::string const& language,
                                 std::string const& name, std::string const& value);

  std::string GetName() const override { return "QIMWritePDFSettingEntryCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  std::string language_;
  std::string name_;
  std::string value_;
  bool hadOld_ = false;
  std::string oldValue_;
};
