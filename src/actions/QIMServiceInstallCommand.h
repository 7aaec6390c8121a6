#pragma once
// Writes a launchd job property list for a daemon: its label, description,
// program and arguments, whether it runs at load, and as whom. Rollback puts
// back what stood at the job file before (or deletes the file when nothing
// did); the job is not unloaded.
//
// Threads: the thread of the payload operation.

#include <string>
#include <vector>

#include "actions/QIMSavedFileCommand.h"
#include "foundation/FileSystemPath.h"

class QIMServiceInstallCommand : public QIMSavedFileCommand {
 public:
  QIMServiceInstallCommand(LogAppender& log, std::string const& program,
                           FileSystemPath const& jobFile, std::string const& label,
                           std::string const& description,
                           std::vector<std::string> const& arguments, std::string const& startType,
                           std::string const& reserved, std::string const& runAsRoot);

  std::string GetName() const override { return "QIMServiceInstallCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;

 private:
  std::string program_;
  FileSystemPath jobFile_;
  std::string label_;
  std::string description_;
  std::vector<std::string> arguments_;
  std::string startType_;
  std::string reserved_;
  std::string runAsRoot_;
};
