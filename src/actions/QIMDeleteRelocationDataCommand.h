#pragma once
// Empties the relocation data of one storage key (its uninstall database
// file stays). The write transaction stays open until the engine commits or
// rolls back; a command released without either discards it.

#include <memory>
#include <string>

#include "actions/QIMCommand.h"
#include "actions/QIMRelocationDataSupport.h"
#include "database/UninstallDBAccess.h"

class QIMDeleteRelocationDataCommand : public QIMCommand {
 public:
  QIMDeleteRelocationDataCommand(LogAppender& log, std::string const& storageKey);
  // Removes the database file that it created unless it was committed.
  ~QIMDeleteRelocationDataCommand() override;
  std::string GetName() const override { return "QIMDeleteRelocationDataCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override;

 private:
  std::string storageKey_;
  std::shared_ptr<UninstallDBAccess> database_;
  QIMRelocationDataSupport::CreatedDatabaseFile createdFile_;
};
