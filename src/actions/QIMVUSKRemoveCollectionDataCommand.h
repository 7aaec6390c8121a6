#pragma once
// Takes a collection (an install session) out of the installed-products
// database, in the command's own open transaction.

#include <string>

#include "actions/QIMVUSKSessionCommand.h"

class QIMVUSKRemoveCollectionDataCommand : public QIMVUSKSessionCommand {
 public:
  QIMVUSKRemoveCollectionDataCommand(LogAppender& log, std::string const& collectionId);
  ~QIMVUSKRemoveCollectionDataCommand() override;
  std::string GetName() const override { return "QIMVUSKRemoveCollectionDataCommand"; }

 protected:
  bool DoPerform() override;
  std::string Change() const override;

 private:
  std::string collectionId_;
};
