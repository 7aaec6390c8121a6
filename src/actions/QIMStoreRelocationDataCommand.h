#pragma once
// Stores the relocation data of one storage key in its uninstall database:
// an alias record for each install path, and for each folder token its
// volume path with an alias record of it, so that a later removal finds
// items the user has moved. The write transaction stays open until the
// engine commits or rolls back; a command released without either discards
// it.

#include <map>
#include <string>
#include <vector>

#include "actions/QIMRelocationDataCommand.h"

class QIMStoreRelocationDataCommand : public QIMRelocationDataCommand {
 public:
  QIMStoreRelocationDataCommand(LogAppender& log, std::string const& storageKey,
                                std::vector<std::string> const& installPaths,
                                std::map<std::string, std::string> const& tokens);
  std::string GetName() const override { return "QIMStoreRelocationDataCommand"; }

 protected:
  // An item or volume whose alias cannot be made ends the storing there but
  // not the command; a database error fails it.
  bool DoPerform() override;

 private:
  std::vector<std::string> installPaths_;
  std::map<std::string, std::string> tokens_;
};
