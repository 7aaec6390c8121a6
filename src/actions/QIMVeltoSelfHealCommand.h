#pragma once
// Has the self-healing library that an installed application carries repair
// that application: loads the framework enclosing the path and calls its
// "SHRepair" for the application enclosing the same path, silently and
// without preference dialogs, in the given install mode. A repair cannot be
// undone: rollback logs that and reports failure.
//
// Threads: the thread of the payload operation, which the repair blocks.

#include <string>

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"

class QIMVeltoSelfHealCommand : public QIMCommand {
 public:
  QIMVeltoSelfHealCommand(LogAppender& log, FileSystemPath const& path,
                          std::string const& installMode);

  std::string GetName() const override { return "QIMVeltoSelfHealCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath path_;
  std::string installMode_;
};
