#pragma once
// Writes the outcome of one package-management step on the installed-products
// database as a block of DEBUG lines, so that the log of a payload operation
// shows what the bookkeeping did whether or not it was applied.
//
// Threads: the caller's; the log must accept lines from it. Logging never
// fails.

#include "foundation/LogAppender.h"
#include "payload/VUSKQueryUtilities.h"

namespace VUSKLoggingUtilities {

// The heading, the status, the session code, then the three sets (labelled
// Conflicts, Upgraded and Corrupted) each with its size and one tab-led line
// per code in ascending order.
void LogVUSKResult(LogAppender& log,
                   VUSKQueryUtilities::PackageManagementOperationResult const& result);

// Applies `record` in `session`, then logs the result as LogVUSKResult does;
// true when it was applied with status 0.
bool ApplyAndLogVUSKOperations(LogAppender& log, vuskiSession*& session,
                               VUSKQueryUtilities::PackageManagementData const& record,
                               VUSKQueryUtilities::PackageManagementOperationResult& result);

}  // namespace VUSKLoggingUtilities
