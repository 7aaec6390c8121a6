#pragma once
// The codes of an operation's final status message. An operation leaves one of
// them as the code of the status message in the install thread's state, where
// the page reads it. They are separate from the integer the operation returns
// (0 success, anything else failure), which the page never sees.

namespace PayloadOperationConstants {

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
