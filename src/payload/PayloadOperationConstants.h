#pragma once
// Codes shared by the payload operations, the package bookkeeping and the
// pages. The numbers cross subsystems and reach pages as plain numbers, so
// every value is fixed.

#include <cstdint>

namespace PayloadOperationConstants {

// What a payload operation does to a payload or a collection.
enum InstallAction : std::int32_t {
  kActionInstall = 0,
  kActionRepair = 1,
  kActionRemove = 2,
};

// The codes of an operation's final status message. An operation leaves one of
// them as the code of the status message in the install thread's state, where
// the page reads it. They are separate from the integer the operation returns
// (0 success, anything else failure), which the page never sees.
enum OperationResult : int {
  kOperationResultSuccess = 0,
  kOperationResultCancelled = 1,  // cancelled by the user
  kOperationResultFailed = 2,
  // Failures with no further meaning; only a "nolt1" exit code gives them,
  // and a simulated install that meets conflicts reports 3.
  kOperationResultFailure3 = 3,
  kOperationResultFailure4 = 4,
  kOperationResultSuccessWithRemark = 5,
  // The argument "mediaPath" names the path that was looked for.
  kOperationResultSourceNotFound = 6,
  // The arguments are a third party package's messages, keyed by language.
  kOperationResultSuccessWithMessages = 7,
};

}  // namespace PayloadOperationConstants
