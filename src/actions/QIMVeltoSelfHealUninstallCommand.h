#pragma once
// Runs the RemoverTool of every uninstaller that stands beside the
// application enclosing the path and targets it: a bundle whose Info.plist
// names the application's bundle identifier, whole, under
// "VSHTargetBundleID". The tools run as the installer does (root), so only a
// tool that is a regular file owned by root and writable by nobody else is
// run. An uninstall cannot be undone: rollback logs that and reports failure.
//
// Threads: the thread of the payload operation, which each tool blocks.

#include <string>

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"

class QIMVeltoSelfHealUninstallCommand : public QIMCommand {
 public:
  QIMVeltoSelfHealUninstallCommand(LogAppender& log, FileSystemPath const& path);

  std::string GetName() const override { return "QIMVeltoSelfHealUninstallCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  FileSystemPath path_;
};
