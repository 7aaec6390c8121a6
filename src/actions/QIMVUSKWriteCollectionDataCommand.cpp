/*
 * Writes a collection in three steps of one transaction: the collection itself with its driver
 * code, the path it was installed from, and its alias path. The later two attach data to the
 * collection that the first step adds, so the order matters. A failure at any step rolls back the
 * earlier ones through FailurePath. After success the transaction stays open until the base class
 * commits it or rolls it back.
 */
#include "actions/QIMVUSKWriteCollectionDataCommand.h"

#include "actions/VUSKLoggingUtilities.h"
#include "database/VuskInterface.h"
#include "payload/NOLTConstants.h"
#include "payload/VUSKQueryUtilities.h"

namespace {

// QIMVUSKWritePayloadDataCommand uses the same key in the same domain to update a collection's
// alias path, so the two texts must stay equal.
constexpr char kAliasPathKey[] = "aliasPath";

}  // namespace

QIMVUSKWriteCollectionDataCommand::QIMVUSKWriteCollectionDataCommand(
    LogAppender& log, std::string const& collectionId, std::string const& driverCode,
    std::string const& originalInstallerPath, std::string const& aliasPath)
    : QIMVUSKSessionCommand(log),
      collectionId_(collectionId),
      driverCode_(driverCode),
      originalInstallerPath_(originalInstallerPath),
      aliasPath_(aliasPath) {}

QIMVUSKWriteCollectionDataCommand::~QIMVUSKWriteCollectionDataCommand() {
  // Both values are fed here and the third is left for the status that CloseSession gets from the
  // close.
  CloseSession((boost::format("Closed VUSK session for addition of collection with ID \"%1%\" and "
                              "driver code \"%2%\"") %
                collectionId_ % driverCode_)
                   .str(),
               boost::format("Unable to close VUSK session for addition of collection with ID "
                             "\"%1%\" and driver code \"%2%\" due to error %3%") %
                   collectionId_ % driverCode_);
}

bool QIMVUSKWriteCollectionDataCommand::DoPerform() {
  if (!OpenSession()) return false;
  log_.AppendToLog(
      LogAppender::kLogDebug,
      (boost::format("Adding collection with ID \"%1%\" and driver code \"%2%\" to VUSK") %
       collectionId_ % driverCode_)
          .str());

  VUSKQueryUtilities::PackageManagementData record(collectionId_,
                                                   PayloadOperationConstants::kActionInstall);
  // For an empty driver code the field keeps the value the record was built with.
  if (!driverCode_.empty()) record.collectionDriverCode = driverCode_;
  VUSKQueryUtilities::PackageManagementOperationResult result;
  if (!VUSKLoggingUtilities::ApplyAndLogVUSKOperations(log_, session_, record, result)) {
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to add collection with ID \"%1%\" and driver code "
                                    "\"%2%\" to VUSK due to error %3%") %
                      collectionId_ % driverCode_ % result.status)
                         .str());
    // FailurePath answers false, and its rollback ends this command's transaction only, since the
    // session is its own.
    return FailurePath();
  }

  vuskStatus status =
      vuskSetCollectionData(session_, collectionId_.c_str(), kVuskDomainInstaller,
                            NOLTConstants::kPropSourcePath.c_str(), originalInstallerPath_.c_str());
  if (status != kVuskStatusSuccess) {
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to store original install path of \"%1%\" for "
                                    "collection with ID \"%2%\" to VUSK due to error %3%") %
                      originalInstallerPath_ % collectionId_ % status)
                         .str());
    // The collection added above goes too, so none is kept without its source path.
    return FailurePath();
  }
  log_.AppendToLog(
      LogAppender::kLogDebug,
      (boost::format("Added original installer path of \"%1%\" to VUSK") % originalInstallerPath_)
          .str());

  // An empty alias path is written as well, as an empty value; the payload command, in contrast,
  // skips the write when its alias path is empty.
  status = vuskSetCollectionData(session_, collectionId_.c_str(), kVuskDomainInstaller,
                                 kAliasPathKey, aliasPath_.c_str());
  if (status != kVuskStatusSuccess) {
    log_.AppendToLog(LogAppender::kLogError,
                     (boost::format("Unable to store alias path of \"%1%\" for collection with ID "
                                    "\"%2%\" to VUSK due to error %3%") %
                      aliasPath_ % collectionId_ % status)
                         .str());
    return FailurePath();
  }
  log_.AppendToLog(LogAppender::kLogDebug,
                   (boost::format("Added alias path of \"%1%\" to VUSK") % aliasPath_).str());
  // Nothing is committed yet: pending_ is still set, and a release without a commit makes
  // CloseSession roll the three writes back.
  return true;
}

std::string QIMVUSKWriteCollectionDataCommand::Change() const {
  return (boost::format("addition of collection with ID \"%1%\" and driver code \"%2%\" to VUSK") %
          collectionId_ % driverCode_)
      .str();
}
