#include "actions/QIMRelocationDataCommand.h"

using namespace QIMRelocationDataSupport;

QIMRelocationDataCommand::~QIMRelocationDataCommand() { createdFile_.Discard(database_); }

vuskStatus QIMRelocationDataCommand::OpenDatabase() {
  createdFile_.NoteBeforeOpen(storageKey_);
  return OpenRelocationDatabase(log_, storageKey_, database_);
}

bool QIMRelocationDataCommand::DoRollback() {
  bool rolledBack = EndRelocationDataTransaction(log_, database_.get(), false);
  createdFile_.Discard(database_);
  return rolledBack;
}

bool QIMRelocationDataCommand::DoCommit() {
  bool committed = EndRelocationDataTransaction(log_, database_.get(), true);
  if (committed) createdFile_.Keep();
  return committed;
}
