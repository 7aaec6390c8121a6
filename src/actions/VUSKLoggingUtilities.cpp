/*
 * Runs a package-management step and writes its result to the log at debug level.
 * ApplyAndLogVUSKOperations has DoVUSKPackageManagementOperations fill the result and hands it to
 * LogVUSKResult, which uses LogSet for each of the three code sets.
 */
#include "actions/VUSKLoggingUtilities.h"

#include <boost/format.hpp>
#include <set>
#include <string>

namespace VUSKLoggingUtilities {

namespace {

void LogSet(LogAppender& log, char const* label, std::set<std::string> const& codes) {
  // The label becomes part of the format string, so it must hold no percent sign of its own. An
  // empty set still gets this line, as in "Conflicts: 0".
  log.AppendToLog(LogAppender::kLogDebug,
                  (boost::format(std::string(label) + ": %1%") % codes.size()).str());
  for (std::string const& code : codes)
    log.AppendToLog(LogAppender::kLogDebug, (boost::format("\t%1%") % code).str());
}

}  // namespace

void LogVUSKResult(LogAppender& log,
                   VUSKQueryUtilities::PackageManagementOperationResult const& result) {
  log.AppendToLog(LogAppender::kLogDebug, "VUSK package manipulation result");
  log.AppendToLog(LogAppender::kLogDebug,
                  (boost::format("VUSK return code: %1%") % result.status).str());
  log.AppendToLog(LogAppender::kLogDebug,
                  (boost::format("Session VeltoCode: %1%") % result.sessionCode).str());
  LogSet(log, "Conflicts", result.blockingPayloads);
  LogSet(log, "Upgraded", result.upgradedPayloads);
  LogSet(log, "Corrupted", result.remainingPayloads);
}

bool ApplyAndLogVUSKOperations(LogAppender& log, vuskiSession*& session,
                               VUSKQueryUtilities::PackageManagementData const& record,
                               VUSKQueryUtilities::PackageManagementOperationResult& result) {
  bool applied = VUSKQueryUtilities::DoVUSKPackageManagementOperations(session, record, result);
  // Logged before the outcome is judged, so a failed step leaves the same block as a successful
  // one.
  LogVUSKResult(log, result);
  return applied && result.status == kVuskStatusSuccess;
}

}  // namespace VUSKLoggingUtilities
