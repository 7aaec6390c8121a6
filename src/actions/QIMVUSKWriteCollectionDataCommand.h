#pragma once
// Records a collection (an install session) in the installed-products
// database: the collection with its driver payload, and where it was
// installed from, in the command's own open transaction.

#include <string>

#include "actions/QIMVUSKSessionCommand.h"

class QIMVUSKWriteCollectionDataCommand : public QIMVUSKSessionCommand {
 public:
  // `driverCode` and `aliasPath` may be empty.
  QIMVUSKWriteCollectionDataCommand(LogAppender& log, std::string const& collectionId,
                                    std::string const& driverCode,
                                    std::string const& originalInstallerPath,
                                    std::string const& aliasPath);
  ~QIMVUSKWriteCollectionDataCommand() override;
  std::string GetName() const override { return "QIMVUSKWriteCollectionDataCommand"; }

 protected:
  bool DoPerform() override;
  std::string Change() const override;

 private:
  std::string collectionId_;
  std::string driverCode_;
  std::string originalInstallerPath_;
  std::string aliasPath_;
};
