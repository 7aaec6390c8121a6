/*
 * Writes alias records through database_ once OpenDatabase has succeeded. DoPerform goes over the
 * install paths first and the tokens second, making the alias data of each item before writing it.
 * The variable status holds the last database answer and alone decides the result, while stopped
 * keeps the loops from going on.
 */
#include "actions/QIMStoreRelocationDataCommand.h"

#include <boost/format.hpp>

#include "actions/QIMRelocationDataSupport.h"

QIMStoreRelocationDataCommand::QIMStoreRelocationDataCommand(
    LogAppender& log, std::string const& storageKey, std::vector<std::string> const& installPaths,
    std::map<std::string, std::string> const& tokens)
    : QIMRelocationDataCommand(log, storageKey), installPaths_(installPaths), tokens_(tokens) {}

bool QIMStoreRelocationDataCommand::DoPerform() {
  log_.AppendToLog(
      LogAppender::kLogDebug,
      (boost::format("Storing relocation data for storage key %1%") % storageKey_).str());
  vuskStatus status = OpenDatabase();
  // A failed open skips both loops, and its status makes the command fail.
  bool stopped = status != kVuskStatusSuccess;
  for (std::size_t i = 0; !stopped && i < installPaths_.size(); ++i) {
    std::string const& path = installPaths_[i];
    std::string aliasData;
    if (!QIMRelocationDataSupport::PathStringToAliasDataString(path, aliasData)) {
      log_.AppendToLog(LogAppender::kLogError,
                       (boost::format("Unable to get alias data for path \"%1%\"") % path).str());
      // Here status is still the success of the open or of the last write, so the command
      // succeeds. With paths A, B and C and no alias for B, only A is stored, and neither C nor
      // the tokens are tried.
      stopped = true;
      break;
    }
    status = database_->SetAliasDataForPath(path, aliasData);
    if (status != kVuskStatusSuccess) {
      log_.AppendToLog(
          LogAppender::kLogError,
          (boost::format("Unable to store alias data for path at \"%1%\" due to error %2%") % path %
           status)
              .str());
      // Without this the token loop would run on and could overwrite the failed status with a
      // later success.
      stopped = true;
    }
  }
  for (auto token = tokens_.begin(); !stopped && token != tokens_.end(); ++token) {
    std::string aliasData;
    if (!QIMRelocationDataSupport::PathStringToAliasDataString(token->second, aliasData)) {
      log_.AppendToLog(
          LogAppender::kLogError,
          (boost::format("Unable to get alias data for volume path \"%1%\" for token \"%2%\"") %
           token->second % token->first)
              .str());
      break;
    }
    status = database_->SetTokenVolumeData(
        UninstallDBAccess::TokenVolumeData(token->first, token->second, aliasData));
    if (status != kVuskStatusSuccess) {
      log_.AppendToLog(LogAppender::kLogError,
                       (boost::format("Unable to store token volume alias data for token \"%1%\" "
                                      "with volume path at \"%2%\" due to error %3%") %
                        token->first % token->second % status)
                           .str());
      break;
    }
  }
  log_.AppendToLog(LogAppender::kLogDebug, "Stored");
  return status == kVuskStatusSuccess;
}
