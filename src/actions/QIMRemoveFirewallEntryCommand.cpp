/*
 * Takes a firewall rule out by name, handing the accessor a slot for the removed entry, and on
 * rollback writes the entry in that slot back through a second, fresh accessor. Perform must
 * therefore run first on the same object.
 */
#include "actions/QIMRemoveFirewallEntryCommand.h"

#include "actions/FirewallAccessor.h"
#include "actions/QIMCommandLines.h"

QIMRemoveFirewallEntryCommand::QIMRemoveFirewallEntryCommand(LogAppender& log,
                                                             std::string const& name)
    : QIMCommand(log), name_(name) {}

bool QIMRemoveFirewallEntryCommand::DoPerform() {
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Removing firewall rule named \"%1%\"", name_));
  if (FirewallAccessor().RemoveEntryWithName(name_, removed_)) {
    log_.AppendToLog(LogAppender::kLogDebug, "Removed");
    return true;
  }
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Unable to remove firewall rule named \"%1%\"", name_));
  return false;
}

bool QIMRemoveFirewallEntryCommand::DoRollback() {
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Restoring removed firewall rule named \"%1%\"", name_));
  // The pointer is tested before the accessor is made, so a rollback with no kept entry reports
  // failure and leaves the firewall alone.
  if (removed_ && FirewallAccessor().SetEntry(*removed_)) {
    log_.AppendToLog(LogAppender::kLogDebug, "Restored");
    return true;
  }
  log_.AppendToLog(
      LogAppender::kLogDebug,
      QIMCommandLines::Line("Unable to restore removed firewall rule named \"%1%\"", name_));
  return false;
}
