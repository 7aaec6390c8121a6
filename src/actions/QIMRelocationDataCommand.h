#pragma once
// What the relocation commands share: the storage key's uninstall database,
// opened when the command performs, whose write transaction stays open until
// the engine commits or rolls back; a command released without either
// discards it, and removes the database file that it created unless it was
// committed.

#include <memory>
#include <string>

#include "actions/QIMCommand.h"
#include "actions/QIMRelocationDataSupport.h"
#include "database/UninstallDBAccess.h"

class QIMRelocationDataCommand : public QIMCommand {
 public:
  std::string const& StorageKey() const { return storageKey_; }

 protected:
  QIMRelocationDataCommand(LogAppender& log, std::string const& storageKey)
      : QIMCommand(log), storageKey_(storageKey) {}
  ~QIMRelocationDataCommand() override;

  // Notes whether the key's file exists yet, then opens the database,
  // logging a failure; the status of the failing step, or 0.
  vuskStatus OpenDatabase();
  bool DoRollback() override;
  bool DoCommit() override;

  std::string storageKey_;
  std::shared_ptr<UninstallDBAccess> database_;

 private:
  QIMRelocationDataSupport::CreatedDatabaseFile createdFile_;
};
