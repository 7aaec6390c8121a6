#pragma once
// Empties the relocation data of one storage key (its uninstall database
// file stays). The write transaction stays open until the engine commits or
// rolls back; a command released without either discards it.

#include <string>

#include "actions/QIMRelocationDataCommand.h"

class QIMDeleteRelocationDataCommand : public QIMRelocationDataCommand {
 public:
  QIMDeleteRelocationDataCommand(LogAppender& log, std::string const& storageKey)
      : QIMRelocationDataCommand(log, storageKey) {}
  std::string GetName() const override { return "QIMDeleteRelocationDataCommand"; }

 protected:
  bool DoPerform() override;
};
