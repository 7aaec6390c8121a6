#include "actions/QIMDeleteRelocationDataCommand.h"

#include <boost/format.hpp>

#include "actions/QIMRelocationDataSupport.h"

using namespace QIMRelocationDataSupport;

QIMDeleteRelocationDataCommand::QIMDeleteRelocationDataCommand(LogAppender& log,
                                                               std::string const& storageKey)
    : QIMCommand(log), storageKey_(storageKey) {}

bool QIMDeleteRelocationDataCommand::DoPerform() {
  log_.AppendToLog(LogAppender::kLogDebug,
                   (boost::format("Deleting all relocation data from uninstall database for "
                                  "storage key %1%") %
                    storageKey_)
                       .str());
  createdFile_.NoteBeforeOpen(storageKey_);
  vuskStatus status = OpenRelocationDatabase(log_, storageKey_, database_);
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

QIMDeleteRelocationDataCommand::~QIMDeleteRelocationDataCommand() {
  createdFile_.Discard(database_);
}

bool QIMDeleteRelocationDataCommand::DoRollback() {
  bool rolledBack = EndRelocationDataTransaction(log_, database_.get(), false);
  createdFile_.Discard(database_);
  return rolledBack;
}

bool QIMDeleteRelocationDataCommand::DoCommit() {
  bool committed = EndRelocationDataTransaction(log_, database_.get(), true);
  if (committed) createdFile_.Keep();
  return committed;
}
