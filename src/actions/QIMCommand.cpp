/*
 * Runs each subclass hook before updating the performed flag, so a hook that throws leaves the
 * flag unchanged.
 */
#include "actions/QIMCommand.h"

bool QIMCommand::Perform() {
  bool result = DoPerform();
  performed_ = true;
  return result;
}

bool QIMCommand::Rollback() {
  bool result = DoRollback();
  performed_ = false;
  return result;
}

bool QIMCommand::Commit() {
  bool result = DoCommit();
  performed_ = false;
  return result;
}
