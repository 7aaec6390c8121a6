#pragma once
// Takes a payload out of its collection in the installed-products database,
// and removes its record, in the command's own open transaction. The
// collection is the one that last changed the payload, when the database
// names one, else the one given.

#include <string>

#include "actions/QIMVUSKSessionCommand.h"

class QIMVUSKRemovePayloadDataCommand : public QIMVUSKSessionCommand {
 public:
  // Reads the payload's most recent collection now, in a session of its own
  // that it rolls back and closes.
  QIMVUSKRemovePayloadDataCommand(LogAppender& log, std::string const& collectionId,
                                  std::string const& payloadCode);
  ~QIMVUSKRemovePayloadDataCommand() override;
  std::string GetName() const override { return "QIMVUSKRemovePayloadDataCommand"; }
  std::string const& GetCollectionId() const { return collectionId_; }

 protected:
  bool DoPerform() override;
  std::string Change() const override;

 private:
  std::string collectionId_;
  std::string payloadCode_;
};
