/*
 * Clears the alias data and then the token volume data of one storage key, inside the transaction
 * that the base class leaves open for the engine to end.
 */
#include "actions/QIMDeleteRelocationDataCommand.h"

#include <boost/format.hpp>

bool QIMDeleteRelocationDataCommand::DoPerform() {
  log_.AppendToLog(LogAppender::kLogDebug,
                   (boost::format("Deleting all relocation data from uninstall database for "
                                  "storage key %1%") %
                    storageKey_)
                       .str());
  vuskStatus status = OpenDatabase();
  // One status runs through all three steps, and each runs only if the one before succeeded. If
  // the second deletion fails, DoPerform returns false and the engine does not stack the command,
  // so the first deletion is not committed either.
  if (status == kVuskStatusSuccess) {
    status = database_->DeleteAliasDataForAllPaths();
    if (status != kVuskStatusSuccess) {
      log_.AppendToLog(
          LogAppender::kLogError,
          (boost::format("Unable to delete relocation data for all paths due to error %1%") %
           status)
              .str());
    } else {
      status = database_->DeleteTokenVolumeDataForAllTokens();
      if (status != kVuskStatusSuccess)
        log_.AppendToLog(LogAppender::kLogError,
                         (boost::format("Unable to delete token volume relocation data for all "
                                        "tokens due to error %1%") %
                          status)
                             .str());
    }
  }
  log_.AppendToLog(LogAppender::kLogDebug, "Deleted");
  return status == kVuskStatusSuccess;
}
