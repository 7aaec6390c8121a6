#pragma once
// The install session of the sample medium's driver, recorded the way a real
// run records it: by the bootstrapper's own operation.

#include <gtest/gtest.h>

#include <string>

#include "ActionsTestSupport.h"
#include "actions/QIMEngine.h"
#include "foundation/FileSystemPath.h"

namespace actionstest {

// Installs the bootstrapper image for the driver `code` in `session`, with
// `medium` as the install source.
inline void RecordSampleSession(std::string const& bootstrapper, std::string const& session,
                                std::string const& code, std::string const& medium) {
  RecordingLog bootLog;
  TestController bootController;
  ASSERT_TRUE(QIMEngine::InstallPayload(
      bootController, bootLog, FileSystemPath(bootstrapper),
      {{"sessionID", session}, {"driverVeltoCode", code}, {"installSourcePath", medium}}))
      << testing::PrintToString(bootLog.Texts());
}

}  // namespace actionstest
