/*
 * Checks that a capture hook receives each message with its priority, and that setting it to null
 * detaches it.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/SystemLog.h"

namespace {

using platform::SystemLog;

TEST(SystemLogTest, CaptureSeesMessagesVerbatimUntilRemoved) {
  std::vector<std::pair<SystemLog::Priority, std::string>> seen;
  SystemLog::SetCaptureForTesting(
      [&](SystemLog::Priority p, const std::string& m) { seen.emplace_back(p, m); });
  // Used as a format string, this text would read arguments that do not exist; it must arrive
  // unchanged.
  SystemLog::Write(SystemLog::Priority::kError, "status %d 100% %s");
  SystemLog::Write(SystemLog::Priority::kNotice, "second");
  // The hook refers to the local vector, so it must be gone before the test returns.
  SystemLog::SetCaptureForTesting(nullptr);
  SystemLog::Write(SystemLog::Priority::kDebug, "to syslog, not captured");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, SystemLog::Priority::kError);
  EXPECT_EQ(seen[0].second, "status %d 100% %s");
  EXPECT_EQ(seen[1].second, "second");
}

}  // namespace
