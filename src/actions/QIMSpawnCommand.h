#pragma once
// Runs an external program for a payload script: its full path, then the
// script's arguments, with an environment reduced to "__CF_USER_TEXT_ENCODING"
// and "SECURITYSESSIONID". Either returns once the program has started or
// waits for it and logs its exit status. A program that ran cannot be undone:
// rollback only logs. Only a failure to fork or to wait fails the command.
//
// Threads: the thread of the payload operation; a waiting perform blocks it
// until the program ends, without a time limit.

#include <string>
#include <vector>

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"

class QIMSpawnCommand : public QIMCommand {
 public:
  QIMSpawnCommand(LogAppender& log, FileSystemPath const& executable, bool noWait,
                  std::vector<std::string> const& arguments);

  std::string GetName() const override { return "QIMSpawnCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath executable_;
  bool noWait_;
  std::vector<std::string> arguments_;
};
