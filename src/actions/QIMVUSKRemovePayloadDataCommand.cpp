/*
 * Removes one payload in two steps of one transaction: a remove record that marks it uninstalled
 * in its collection, then the deletion of the payload's own record. The constructor settles which
 * collection that is, before the command's own session exists. DoPerform leaves the transaction
 * open for the commit or rollback of the base class, and the destructor closes the session.
 */
#include "actions/QIMVUSKRemovePayloadDataCommand.h"

#include "actions/VUSKLoggingUtilities.h"
#include "database/VUSKSessionPtr.h"
#include "database/VuskInterface.h"
#include "payload/NOLTConstants.h"
#include "payload/VUSKQueryUtilities.h"

QIMVUSKRemovePayloadDataCommand::QIMVUSKRemovePayloadDataCommand(LogAppender& log,
                                                                 std::string const& collectionId,
                                                                 std::string const& payloadCode)
    : QIMVUSKSessionCommand(log), collectionId_(collectionId), payloadCode_(payloadCode) {
  VUSKSessionPtr reader;
  // If no session opens, the caller's collection stays in use.
  if (!reader.Open()) return;
  char const* mostRecent = nullptr;
  // The collection changes only if the lookup succeeds and yields a value. Given "A" with "B" in
  // the database, DoPerform and the log lines work with "B", and GetCollectionId answers "B".
  if (vuskGetPayloadData(reader.session, payloadCode_.c_str(), kVuskDomainInstaller,
                         NOLTConstants::kPropMostRecentManipulatingSession.c_str(),
                         &mostRecent) == kVuskStatusSuccess &&
      mostRecent)
    collectionId_ = mostRecent;
  // Nothing was written, so the reader's transaction is rolled back; the value is already copied
  // into collectionId_.
  reader.Rollback();
  reader.Close();
}

QIMVUSKRemovePayloadDataCommand::~QIMVUSKRemovePayloadDataCommand() {
  CloseSession(
      (boost::format("Closed VUSK session for removal of payload with code \"%1%\"") % payloadCode_)
          .str(),
      boost::format("Unable to close VUSK session for removal of payload with code \"%1%\" due to "
                    "error %2%") %
          payloadCode_);
}

bool QIMVUSKRemovePayloadDataCommand::DoPerform() {
  if (!OpenSession()) return false;
  log_.AppendToLog(LogAppender::kLogDebug,
                   (boost::format("Removing payload with code \"%1%\" from collection with ID "
                                  "\"%2%\" from VUSK") %
                    payloadCode_ % collectionId_)
                       .str());
  VUSKQueryUtilities::PackageManagementData record(collectionId_, payloadCode_,
                                                   PayloadOperationConstants::kActionRemove);
  VUSKQueryUtilities::PackageManagementOperationResult result;
  // A failure of this first step fails the command and rolls back its partial work, whereas a
  // failure of the second is only logged.
  if (!VUSKLoggingUtilities::ApplyAndLogVUSKOperations(log_, session_, record, result)) {
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to mark payload with code \"%1%\" from collection with "
                                    "ID \"%2%\" as uninstalled in VUSK due to error %3%") %
                      payloadCode_ % collectionId_ % result.status)
                         .str());
    return FailurePath();
  }
  // The uninstalled mark stands even when the record cannot go: it is
  // committed with the rest of the operation.
  vuskStatus status = vuskRemovePayload(session_, payloadCode_.c_str());
  if (status == kVuskStatusSuccess) {
    log_.AppendToLog(LogAppender::kLogDebug, "Removed");
  } else {
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to remove payload with code \"%1%\" from collection "
                                    "with ID \"%2%\" from VUSK due to error %3%") %
                      payloadCode_ % collectionId_ % status)
                         .str());
  }
  return true;
}

std::string QIMVUSKRemovePayloadDataCommand::Change() const {
  return (boost::format("removal of payload with code \"%1%\" from collection with ID \"%2%\" "
                        "from VUSK") %
          payloadCode_ % collectionId_)
      .str();
}
