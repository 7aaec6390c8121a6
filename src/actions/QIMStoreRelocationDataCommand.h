#pragma once
// Stores the relocation data of one storage key in its uninstall database:
// an alias record for each install path, and for each folder token its
// volume path with an alias record of it, so that a later removal finds
// items the user has moved. The write transaction stays open until the
// engine commits or rolls back; a command released without either discards
// it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/QIMCommand.h"
#include "actions/QIMRelocationDataSupport.h"
#include "database/UninstallDBAccess.h"

class QIMStoreRelocationDataCommand : public QIMCommand {
 public:
  QIMStoreRelocationDataCommand(LogAppender& log, std::string const& storageKey,
                                std::vector<std::string> const& installPaths,
                                std::map<std::string, std::string> const& tokens);
  // Removes the database file that it created unless it was committed.
  ~QIMStoreRelocationDataCommand() override;
  std::string GetName() const override { return "QIMStoreRelocationDataCommand"; }

 protected:
  // An item or volume whose alias cannot be made ends the storing there but
  // not the command; a database error fails it.
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override;

 private:
  std::string storageKey_;
  std::vector<std::string> installPaths_;
  std::map<std::string, std::string> tokens_;
  std::shared_ptr<UninstallDBAccess> database_;
  QIMRelocationDataSupport::CreatedDatabaseFile createdFile_;
};
