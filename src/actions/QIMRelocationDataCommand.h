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
  std::string CommitDatabase() const override;
  // A commit can be undone until the operation ends: a database file that
  // this command created is removed again, any other is written back from the
  // copy of its committed state taken just before the commit.
  bool CanRevertCommit() const override;
  bool RevertCommit() override;

  std::string storageKey_;
  std::shared_ptr<UninstallDBAccess> database_;

 private:
  QIMRelocationDataSupport::CreatedDatabaseFile createdFile_;
  // The file this command created and committed, until the operation ends.
  std::string committedFile_;
  bool revertible_ = false;
};
