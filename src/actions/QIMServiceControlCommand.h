#pragma once
// Loads, unloads, starts or stops a launchd daemon by its name through
// "/bin/launchctl", run through "/usr/libexec/StartupItemContext" as root
// (both inside the system root). A stop then waits up to 30 seconds for the
// process named by the daemon's pid file in "/var/run" to end. The tools'
// results are only logged; a control action cannot be undone.
//
// Threads: the thread of the payload operation, which the tool and the wait
// block.

#include <string>

#include "actions/QIMCommand.h"
#include "foundation/FileSystemPath.h"

class QIMServiceControlCommand : public QIMCommand {
 public:
  QIMServiceControlCommand(LogAppender& log, std::string const& serviceName,
                           std::string const& action);

  std::string GetName() const override { return "QIMServiceControlCommand"; }

  // Runs the tool once with `verb` and the service name ("start", "stop") or
  // the job file (any other verb); its exit status, 71 when it could not run.
  int launchctl(std::string const& verb);

  FileSystemPath const& JobFile() const { return jobFile_; }
  FileSystemPath const& PidFile() const { return pidFile_; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override { return true; }
  bool DoCommit() override { return true; }

 private:
  void WaitForDaemonToEnd();

  std::string serviceName_;
  std::string action_;
  FileSystemPath jobFile_;
  FileSystemPath pidFile_;
};
