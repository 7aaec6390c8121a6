#pragma once
// Removes a named firewall rule and keeps it, so that a rollback writes it
// back with exactly the content it had.
//
// Threads: the thread of the payload operation.

#include <memory>
#include <string>

#include "actions/FirewallEntry.h"
#include "actions/QIMCommand.h"

class QIMRemoveFirewallEntryCommand : public QIMCommand {
 public:
  QIMRemoveFirewallEntryCommand(LogAppender& log, std::string const& name);

  std::string GetName() const override { return "QIMRemoveFirewallEntryCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  std::string name_;
  std::shared_ptr<FirewallEntry> removed_;
};
