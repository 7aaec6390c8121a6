/*
 * Drives AuthExec from authorization through the run to the child's wait status. The fixture
 * collects the system log and points Authorization at a stub helper script, so tests can check the
 * messages, the exact helper arguments and the environment the command sees. A run needs a
 * successful preAuthorize and a command first; afterwards waitStatus holds the raw value that the
 * W macros decode.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/AuthExec.h"
#include "platform/SystemLog.h"
#include "support/TestSystemRoot.h"

namespace {

using platform::Authorization;
using platform::SystemLog;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Captures the system log and runs the privileged path through a stub helper
// that records its command line and, as pkexec does, clears the environment.
class AuthExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback holds `this`, so TearDown has to remove it before the fixture is destroyed.
    SystemLog::SetCaptureForTesting(
        [this](SystemLog::Priority, const std::string& message) { log_.push_back(message); });
    helper_ = dir_.Path() + "/stub-helper";
    // The script writes one argument per line, then starts them under `env -i`. Variables
    // therefore reach the command only if they were passed as NAME=value arguments.
    WriteFile(helper_,
              "#!/bin/sh\n"
              "printf '%s\\n' \"$@\" > '" +
                  dir_.Path() +
                  "/helper-args'\n"
                  "exec /usr/bin/env -i \"$@\"\n");
    ASSERT_EQ(::chmod(helper_.c_str(), 0755), 0);
    UseHelper(helper_);
  }
  void TearDown() override {
    SystemLog::SetCaptureForTesting(nullptr);
    Authorization::SetSettingsForTesting(std::nullopt);
  }
  void UseHelper(const std::string& helper) {
    // Of the caller's variables, only the two named here may be handed on.
    Authorization::SetSettingsForTesting(
        Authorization::Settings{helper, {"DISPLAY", "LANG"}, true});
  }
  // Compares whole messages, so a longer line containing the text does not count.
  bool Logged(const std::string& message) const {
    for (const auto& line : log_)
      if (line == message) return true;
    return false;
  }

  TempDir dir_;
  std::string helper_;
  std::vector<std::string> log_;
};

TEST_F(AuthExecTest, RefusesToRunBeforeAuthorizationOrWithoutACommand) {
  AuthExec exec;
  EXPECT_EQ(exec.waitStatus(), -1);
  exec.setCommand("/bin/true");
  EXPECT_FALSE(exec.execute());
  EXPECT_TRUE(Logged("Must authorize before execution"));

  AuthExec noCommand;
  ASSERT_EQ(noCommand.preAuthorize(), 0);
  EXPECT_FALSE(noCommand.execute());
  EXPECT_TRUE(Logged("No command specified"));
  EXPECT_EQ(noCommand.waitStatus(), -1);
}

TEST_F(AuthExecTest, AMissingHelperFailsTheAuthorization) {
  UseHelper(dir_.Path() + "/no-such-helper");
  AuthExec exec;
  EXPECT_EQ(exec.preAuthorize(), 2);
  EXPECT_TRUE(Logged("Unable to copy authorization rights (-60008)"));
  exec.setCommand("/bin/true");
  EXPECT_FALSE(exec.execute());
}

TEST_F(AuthExecTest, RunsThroughTheHelperWithOnlyAllowedVariables) {
  ::setenv("DISPLAY", ":42", 1);
  ::setenv("SECRET_TOKEN", "must-not-pass", 1);
  ::unsetenv("LANG");
  AuthExec exec;
  ASSERT_EQ(exec.preAuthorize(), 0);
  exec.setCommand("/bin/sh");
  exec.setArguments({"-c", "echo \"[$DISPLAY][$SECRET_TOKEN]\"; exit 3", "arg with blanks"});
  std::string received;
  int ends = 0;
  // Null data marks the end of the output. It is counted because it must come exactly once.
  exec.setStdoutDelegate([&](const std::vector<char>* data) {
    if (data)
      received.append(data->begin(), data->end());
    else
      ++ends;
  });
  ASSERT_TRUE(exec.execute());
  EXPECT_EQ(received, "[:42][]\n");
  EXPECT_EQ(ends, 1);
  ASSERT_TRUE(WIFEXITED(exec.waitStatus()));
  EXPECT_EQ(WEXITSTATUS(exec.waitStatus()), 3);
  // LANG is unset and so yields no argument, while DISPLAY comes as an assignment for env ahead of
  // the tool. The argument with blanks stays in one piece.
  EXPECT_EQ(ReadFile(dir_.Path() + "/helper-args"),
            "/usr/bin/env\nDISPLAY=:42\n/bin/sh\n-c\necho \"[$DISPLAY][$SECRET_TOKEN]\"; exit "
            "3\narg with blanks\n");
  EXPECT_TRUE(Logged("Calling AuthorizationExecuteWithPrivileges"));
  ::unsetenv("SECRET_TOKEN");
}

TEST_F(AuthExecTest, AChattyCommandWithoutDelegateEndsAndItsOwnStatusIsKept) {
  // Another child of the process ends first; the run must not take its status.
  pid_t other = ::fork();
  ASSERT_GE(other, 0);
  // _exit leaves at once, without running the exit handlers copied from the test process.
  if (other == 0) ::_exit(7);
  ::usleep(100 * 1000);

  AuthExec exec;
  ASSERT_EQ(exec.preAuthorize(), 0);
  exec.setCommand("/bin/sh");
  // Two million bytes are more than a pipe holds by default, so the command could not finish if
  // its output were left unread.
  exec.setArguments({"-c", "/usr/bin/head -c 2000000 /dev/zero; exit 5"});
  ASSERT_TRUE(exec.execute());
  ASSERT_TRUE(WIFEXITED(exec.waitStatus()));
  EXPECT_EQ(WEXITSTATUS(exec.waitStatus()), 5);

  int status = 0;
  // Succeeds only if the run left this child unreaped, so waiting for any child inside execute
  // would break it.
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(AuthExecTest, ToolPathsTheHelperWouldMisreadAreRefused) {
  AuthExec exec;
  ASSERT_EQ(exec.preAuthorize(), 0);
  // env would take "/bin/a=b" for a variable assignment instead of a program.
  for (const char* tool : {"relative/tool", "/bin/a=b"}) {
    exec.setCommand(tool);
    EXPECT_FALSE(exec.execute()) << tool;
    EXPECT_TRUE(Logged("AuthorizationExecuteWithPrivileges failed with status: -60031")) << tool;
  }
}

TEST_F(AuthExecTest, RootIsAuthorizedAtOnceAndRunsTheCommandItself) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // Drops the fixture's stub. The variable set next names a helper that does not exist, so a run
  // that went through it would fail.
  Authorization::SetSettingsForTesting(std::nullopt);
  ::setenv("VELTO_PRIVILEGE_HELPER", (dir_.Path() + "/no-such-helper").c_str(), 1);
  AuthExec exec;
  ASSERT_EQ(exec.preAuthorize(), 0);
  exec.setCommand("/usr/bin/id");
  exec.setArguments({"-u"});
  std::string received;
  exec.setStdoutDelegate([&](const std::vector<char>* data) {
    if (data) received.append(data->begin(), data->end());
  });
  ASSERT_TRUE(exec.execute());
  ::unsetenv("VELTO_PRIVILEGE_HELPER");
  EXPECT_EQ(received, "0\n");
  EXPECT_EQ(exec.waitStatus(), 0);
  // The stub would have written this file; its absence shows that it did not run.
  EXPECT_NE(::access((dir_.Path() + "/helper-args").c_str(), F_OK), 0);
}

}  // namespace
