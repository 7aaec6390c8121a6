#pragma once
// The result codes that every script-callable method shares, and the success and
// error objects that carry them to pages and scripts.
// Stateless: any thread may call.

#include <map>
#include <string>

namespace BrelinJSPublisherUtilities {

enum JSResult : int {
  kJSResultSuccess = 0,
  kJSResultInvalidArgumentCount = 1,
  kJSResultInvalidArgument = 2,
  kJSResultFileNotFound = 4,
  kJSResultDisplayInfoUnavailable = 5,
  kJSResultMemoryInfoUnavailable = 6,
  kJSResultCPUInfoUnavailable = 7,
  kJSResultOSInfoUnavailable = 8,
  kJSResultDriveInfoUnavailable = 9,
  kJSResultStreamExtractionFailed = 11,
  kJSResultPayloadDataUnreadable = 13,
  kJSResultDeploymentFileError = 14,
  kJSResultNoLogger = 15,
  kJSResultVUSKError = 16,
  kJSResultManifestErrorPagesFailed = 17,
  kJSResultOperationUnavailable = 18,
  kJSResultInvalidBencoding = 19,
  kJSResultSimulationStateError = 20,
  kJSResultOperationWaitFailed = 21,
  kJSResultPortCheckFailed = 22,
  kJSResultUnknownError = 9999,
};

inline const std::string kErrorPropertyName = "_error";
inline const std::string kVUSKErrorPropertyName = "vuskError";

// "{ \"success\": 1 }", exactly.
std::string MakeJSONSuccessObj();

// {"_error":"<code>"} followed by one string member per extra, in key order,
// written by the JSON writer (values quoted and escaped).
std::string MakeJSONErrorObj(JSResult code, std::map<std::string, std::string> extras);

}  // namespace BrelinJSPublisherUtilities
