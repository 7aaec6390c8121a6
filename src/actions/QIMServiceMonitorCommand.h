#pragma once
// Installs or removes a per-user monitor property list in
// "/etc/mach_init_per_user.d" (inside the system root), or launches the
// monitor's command as a detached daemon. Install and remove are undone on
// rollback: an install puts back what stood at the monitor file before, a
// remove writes the file again from the command's values. A launched daemon
// is not stopped.
//
// Threads: the thread of the payload operation.

#include <string>

#include "actions/QIMSavedFileCommand.h"

class QIMServiceMonitorCommand : public QIMSavedFileCommand {
 public:
  QIMServiceMonitorCommand(LogAppender& log, std::string const& serviceName,
                           std::string const& command, std::string const& action);

  std::string GetName() const override { return "QIMServiceMonitorCommand"; }

  // Writes the monitor file; no log line.
  bool installServiceMonitor();
  // Unlinks the monitor file; false when there is none. No log line.
  bool removeServiceMonitor();
  // Starts the command as a daemon and does not wait for it.
  bool launchServiceMonitor();

  std::string const& MonitorFile() const { return monitorFile_; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;

 private:
  std::string monitorName_;
  std::string command_;
  std::string action_;
  std::string monitorFile_;
};
