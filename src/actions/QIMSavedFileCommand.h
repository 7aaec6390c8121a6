#pragma once
// A command that writes a file in place of whatever stood at its path, and
// keeps that in `previous_` until the commit, so that a rollback can put it
// back.
//
// Threads: the thread of the payload operation.

#include "actions/QIMCommand.h"
#include "actions/SavedFile.h"

class QIMSavedFileCommand : public QIMCommand {
 protected:
  using QIMCommand::QIMCommand;

  bool DoCommit() override {
    previous_ = SavedFile();  // the backup is no longer needed
    return true;
  }

  SavedFile previous_;
};
