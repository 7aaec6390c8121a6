#include "actions/QIMVUSKRemoveCollectionDataCommand.h"

#include "actions/VUSKLoggingUtilities.h"
#include "payload/VUSKQueryUtilities.h"

QIMVUSKRemoveCollectionDataCommand::QIMVUSKRemoveCollectionDataCommand(
    LogAppender& log, std::string const& collectionId)
    : QIMVUSKSessionCommand(log), collectionId_(collectionId) {}

QIMVUSKRemoveCollectionDataCommand::~QIMVUSKRemoveCollectionDataCommand() {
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
  return FailurePath();
}

bool QIMVUSKRemoveCollectionDataCommand::DoRollback() {
  return EndTransaction(
      false,
      (boost::format("Rolled back removal of collection with ID \"%1%\" from VUSK") % collectionId_)
          .str(),
      boost::format(
          "Unable to roll back removal of collection with ID \"%1%\" from VUSK due to error %2%") %
          collectionId_);
}

bool QIMVUSKRemoveCollectionDataCommand::DoCommit() {
  return EndTransaction(
      true,
      (boost::format("Committed removal of collection with ID \"%1%\" from VUSK") % collectionId_)
          .str(),
      boost::format(
          "Unable to commit removal of collection with ID \"%1%\" from VUSK due to error %2%") %
          collectionId_);
}
