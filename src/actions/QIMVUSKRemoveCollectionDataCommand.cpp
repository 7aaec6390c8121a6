/*
 * Removes one collection within the transaction that QIMVUSKSessionCommand manages. DoPerform
 * opens the session, applies a remove record and leaves the transaction open, so the removal lasts
 * only once the base class commits it. Change() gives the words for the commit and rollback lines,
 * and the destructor closes the session.
 */
#include "actions/QIMVUSKRemoveCollectionDataCommand.h"

#include "actions/VUSKLoggingUtilities.h"
#include "payload/VUSKQueryUtilities.h"

QIMVUSKRemoveCollectionDataCommand::QIMVUSKRemoveCollectionDataCommand(
    LogAppender& log, std::string const& collectionId)
    : QIMVUSKSessionCommand(log), collectionId_(collectionId) {}

QIMVUSKRemoveCollectionDataCommand::~QIMVUSKRemoveCollectionDataCommand() {
  // The failure format is fed the ID alone; CloseSession adds the status as its second value.
  CloseSession((boost::format("Closed VUSK session for removal of collection with ID \"%1%\"") %
                collectionId_)
                   .str(),
               boost::format("Unable to close VUSK session for removal of collection with ID "
                             "\"%1%\" due to error %2%") %
                   collectionId_);
}

bool QIMVUSKRemoveCollectionDataCommand::DoPerform() {
  if (!OpenSession()) return false;
  log_.AppendToLog(
      LogAppender::kLogDebug,
      (boost::format("Removing collection with ID \"%1%\" from VUSK") % collectionId_).str());
  VUSKQueryUtilities::PackageManagementData record(collectionId_,
                                                   PayloadOperationConstants::kActionRemove);
  VUSKQueryUtilities::PackageManagementOperationResult result;
  if (VUSKLoggingUtilities::ApplyAndLogVUSKOperations(log_, session_, record, result)) {
    log_.AppendToLog(LogAppender::kLogDebug, "Removed");
    return true;
  }
  log_.AppendToLog(LogAppender::kLogError,
                   (boost::format("Unable to remove collection with ID \"%1%\" from VUSK due to "
                                  "error %2%") %
                    collectionId_ % result.status)
                       .str());
  // Undoes whatever the operations wrote before one of them failed.
  return FailurePath();
}

std::string QIMVUSKRemoveCollectionDataCommand::Change() const {
  return (boost::format("removal of collection with ID \"%1%\" from VUSK") % collectionId_).str();
}
