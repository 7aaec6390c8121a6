#pragma once
// Adds (or replaces) a named firewall rule that opens TCP ports. Rollback
// removes the rule of that name, whatever it holds by then; a rule that the
// add replaced is not brought back.
//
// Threads: the thread of the payload operation.

#include <string>
#include <vector>

#include "actions/QIMCommand.h"

class QIMAddFirewallEntryCommand : public QIMCommand {
 public:
  QIMAddFirewallEntryCommand(LogAppender& log, std::string const& name,
                             std::vector<unsigned int> const& ports);

  std::string GetName() const override { return "QIMAddFirewallEntryCommand"; }

 protected:
  bool DoPerform() override;
  bool DoRollback() override;
  bool DoCommit() override { return true; }

 private:
  std::string name_;
  std::vector<unsigned int> ports_;
};
