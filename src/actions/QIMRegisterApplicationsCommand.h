#pragma once
// Registers installed application bundles with the application registry.
// Registration cannot be undone: its rollback always reports failure, so that
// the engine's log says so.
//
// Threads: built and run on the thread of the payload operation; each
// registration refreshes the Finder, which the main thread serves.

#include <string>
#include <vector>

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"

class QIMRegisterApplicationsCommand : public QIMCommand {
 public:
  QIMRegisterApplicationsCommand(LogAppender& log, std::vector<FileSystemPath> const& applications);
  std::string GetName() const override { return "QIMRegisterApplicationsCommand"; }

 protected:
  // Registers each in order; one that fails is warned about. Always true.
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  std::vector<FileSystemPath> applications_;
};
