/*
 * Adds a named firewall rule through FirewallAccessor when performed and removes it by that name
 * when rolled back. Each step builds its own temporary accessor, so only the name and the port
 * list kept in the command link the two. Both answer what the accessor reported, after logging the
 * outcome.
 */
#include "actions/QIMAddFirewallEntryCommand.h"

#include "actions/FirewallAccessor.h"
#include "actions/QIMCommandLines.h"

QIMAddFirewallEntryCommand::QIMAddFirewallEntryCommand(LogAppender& log, std::string const& name,
                                                       std::vector<unsigned int> const& ports)
    : QIMCommand(log), name_(name), ports_(ports) {}

bool QIMAddFirewallEntryCommand::DoPerform() {
  FirewallEntry entry(name_, ports_, true, true);
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Adding firewall rule named \"%1%\"", name_));
  if (FirewallAccessor().SetEntry(entry)) {
    log_.AppendToLog(LogAppender::kLogDebug, "Added");
    return true;
  }
  log_.AppendToLog(LogAppender::kLogError,
                   QIMCommandLines::Line("Unable to add firewall rule named \"%1%\"", name_));
  return false;
}

bool QIMAddFirewallEntryCommand::DoRollback() {
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Removing added firewall rule named \"%1%\"", name_));
  // RemoveEntryWithName hands the removed rule back here; it is dropped on return, since the
  // rollback needs only the yes or no.
  std::shared_ptr<FirewallEntry> removed;
  if (FirewallAccessor().RemoveEntryWithName(name_, removed)) {
    log_.AppendToLog(LogAppender::kLogDebug, "Removed");
    return true;
  }
  log_.AppendToLog(
      LogAppender::kLogDebug,
      QIMCommandLines::Line("Unable to remove added firewall rule named \"%1%\"", name_));
  return false;
}
