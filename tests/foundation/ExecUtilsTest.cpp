/*
 * Runs real programs through ExecUtils and checks what comes back and what the child process gets
 * to see. The tests cover result codes, the reduced environment, input and output through pipes,
 * inherited descriptors, the packed argument block, changes of user and group, and waiting for a
 * process that is not a child. Where a program must not run at all, its trace is a marker file
 * that has to be missing. Some identity tests need root and are skipped without it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "foundation/ExecUtils.h"
#include "support/TestSystemRoot.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::TempDir;

// Built from the whole range, so zero bytes in the output do not cut the text short.
std::string Text(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Without `output` the run gets a null buffer and the program's output is not collected. `ioError`
// starts as true, so the check below also shows that the run cleared it.
int RunShellLine(const std::string& line, std::string* output = nullptr,
                 ExecUtils::ExecId* id = nullptr) {
  std::vector<char> bytes;
  bool ioError = true;
  int result = ExecUtils::RunExecutable({"/bin/sh", "-c", line}, id, nullptr, 0,
                                        output ? &bytes : nullptr, ioError, true);
  EXPECT_FALSE(ioError) << line;
  if (output) *output = Text(bytes);
  return result;
}

TEST(ExecUtilsTest, ResultCodesFollowHowTheProgramEnded) {
  // An exit code is passed on as it is, and an end by a signal gives 129 whichever signal it was.
  // A program's own 71 cannot be told from the 71 that stands for a failed start. $$ is the
  // shell's own process, so each kill ends the shell itself.
  struct Case {
    const char* name;
    const char* line;
    int expected;
  } cases[] = {
      {"success", "exit 0", 0},           {"exit code", "exit 3", 3},
      {"top exit code", "exit 255", 255}, {"own 71", "exit 71", 71},
      {"killed", "kill -KILL $$", 129},   {"terminated", "kill -TERM $$", 129},
      {"aborted", "kill -ABRT $$", 129},
  };
  for (const auto& c : cases) EXPECT_EQ(RunShellLine(c.line), c.expected) << c.name;
}

TEST(ExecUtilsTest, ProgramsThatCannotStartGive71) {
  TempDir dir;
  std::string notExecutable = dir.Path() + "/plain";
  testsupport::WriteFile(notExecutable, "#!/bin/sh\nexit 0\n");
  // The plain file has valid script text and lacks just the execute bits. The bare name "sh" fails
  // because the first argument is taken as a path and not looked up.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"empty argument vector", {}},
      {"missing program", {dir.Path() + "/no-such-program"}},
      {"not executable", {notExecutable}},
      {"not searched along PATH", {"sh", "-c", "exit 0"}},
  };
  for (const auto& c : cases) {
    std::vector<char> output;
    bool ioError = true;
    EXPECT_EQ(ExecUtils::RunExecutable(c.arguments, nullptr, 0, &output, ioError, true), 71)
        << c.name;
    EXPECT_TRUE(output.empty()) << c.name;
  }
}

TEST(ExecUtilsTest, OnlyTheTwoSessionVariablesReachTheChild) {
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ::setenv("SECURITYSESSIONID", "a1b2", 1);
  ::setenv("__CF_USER_TEXT_ENCODING", "0x1F5:0:0", 1);
  ::setenv("__CF_USER_TEXT_ENCODING_NOT", "x", 1);
  std::vector<char> output;
  bool ioError = true;
  ASSERT_EQ(ExecUtils::RunExecutable({"/usr/bin/env"}, nullptr, 0, &output, ioError, true), 0);
  std::string seen = Text(output);
  // Both, in the caller's order, and nothing else.
  std::string expected;
  // Walks the caller's environment in its own order, since the child has to list the variables in
  // that order. The "=" in each prefix keeps out __CF_USER_TEXT_ENCODING_NOT, which starts with
  // the same letters.
  for (char** entry = environ; *entry; ++entry) {
    std::string e = *entry;
    if (e.rfind("SECURITYSESSIONID=", 0) == 0 || e.rfind("__CF_USER_TEXT_ENCODING=", 0) == 0)
      expected += e + "\n";
  }
  EXPECT_EQ(seen, expected);
  EXPECT_NE(seen.find("SECURITYSESSIONID=a1b2\n"), std::string::npos);
  EXPECT_NE(seen.find("__CF_USER_TEXT_ENCODING=0x1F5:0:0\n"), std::string::npos);

  ::unsetenv("SECURITYSESSIONID");
  ::unsetenv("__CF_USER_TEXT_ENCODING");
  ::unsetenv("__CF_USER_TEXT_ENCODING_NOT");
  output.clear();
  ASSERT_EQ(ExecUtils::RunExecutable({"/usr/bin/env"}, nullptr, 0, &output, ioError, true), 0);
  EXPECT_EQ(Text(output), "");
}

TEST(ExecUtilsTest, InputIsWrittenAndAllOutputCollected) {
  const std::string line = "name-of-image.dmg";
  std::vector<char> output;
  bool ioError = true;
  EXPECT_EQ(
      ExecUtils::RunExecutable({"/bin/cat"}, line.data(), line.size(), &output, ioError, true), 0);
  EXPECT_FALSE(ioError);
  EXPECT_EQ(Text(output), line);

  // Far more than one pipe buffer and one read chunk, ending mid-chunk.
  std::string big;
  // The length is no multiple of a round buffer size, so the last read comes back partly filled.
  // The doubled backslash reaches tr as \0, which turns the zero bytes into x.
  EXPECT_EQ(RunShellLine("/usr/bin/head -c 1000003 /dev/zero | /usr/bin/tr '\\0' x", &big), 0);
  EXPECT_EQ(big, std::string(1000003, 'x'));

  // Output that nobody collects is still drained, so a chatty program ends.
  EXPECT_EQ(RunShellLine("/usr/bin/head -c 1000000 /dev/zero; exit 4"), 4);

  // A program that ends without reading its input: the write fails, the run does not.
  std::string input(1 << 20, 'y');
  // The input is 1048576 bytes, more than a pipe normally holds, so writing cannot finish before
  // the program ends. The exit code 5 still has to come back, with `ioError` telling of the write.
  output.clear();
  EXPECT_EQ(ExecUtils::RunExecutable({"/bin/sh", "-c", "exit 5"}, input.data(), input.size(),
                                     &output, ioError, true),
            5);
  EXPECT_TRUE(ioError);
}

TEST(ExecUtilsTest, DescriptorsOfTheCallerDoNotReachTheChild) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 0);
  // A fixed number lets the shell line below ask for exactly this descriptor. dup2 leaves the copy
  // without close-on-exec, so it would pass to a child unless the run closes it.
  ASSERT_EQ(::dup2(leaked, 57), 57);
  ::close(leaked);
  EXPECT_EQ(RunShellLine("test -e /proc/self/fd/57 && exit 1; exit 0"), 0);
  ::close(57);
}

TEST(ExecUtilsTest, FormExecArgvPacksArgumentsInOneBlock) {
  std::vector<char> block;
  std::vector<char*> argv;
  ExecUtils::FormExecArgv({"/bin/prog", "", "two words"}, block, argv);
  // "/bin/prog" takes 9 bytes and a zero, the empty argument is the zero at offset 10, and "two
  // words" starts at 11 and ends with the zero at 20: 21 bytes. The pointers lead into this block,
  // so it has to outlive `argv` unchanged.
  EXPECT_EQ(std::string(block.begin(), block.end()), std::string("/bin/prog\0\0two words\0", 21));
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[0], block.data());
  EXPECT_STREQ(argv[1], "");
  EXPECT_EQ(argv[2], block.data() + 11);
  EXPECT_EQ(argv[3], nullptr);
}

TEST(ExecUtilsTest, IdentityIsTakenByTheChild) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // id(1) lists the effective ids only where they differ from the real ones.
  struct Case {
    const char* name;
    ExecUtils::ExecId id;
    const char* expected;
  } cases[] = {
      // What service control asks for: a full root identity.
      {"full root", {11, 0, 0, 0, 0}, "uid=0(root) gid=0(root) groups="},
      // The group switch keeps the caller's effective group.
      {"user and group",
       {1 | 2, 65534, 0, 65534, 0},
       "uid=65534(nobody) gid=65534(nogroup) egid=0(root) groups="},
      {"effective group only",
       {8, 0, 0, 0, 65534},
       "uid=0(root) gid=0(root) egid=65534(nogroup) groups="},
      {"effective user only",
       {4, 0, 65534, 0, 0},
       "uid=0(root) gid=0(root) euid=65534(nobody) groups="},
  };
  for (auto& c : cases) {
    std::vector<char> output;
    bool ioError = true;
    EXPECT_EQ(ExecUtils::RunExecutable({"/usr/bin/id"}, &c.id, nullptr, 0, &output, ioError, true),
              0)
        << c.name;
    // Only the beginning is compared, because the list after "groups=" depends on the machine.
    EXPECT_EQ(Text(output).rfind(c.expected, 0), 0u) << c.name << ": " << Text(output);
  }
}

TEST(ExecUtilsTest, AFailedChangeOfIdentityStopsTheChildBeforeItRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  std::string marker = dir.Path() + "/ran";
  // 0xFFFFFFFF is -1 as a user id, which the system does not accept, so the change fails even for
  // root.
  ExecUtils::ExecId invalid{ExecUtils::ExecId::kSetUid, 0xFFFFFFFFu, 0, 0, 0};
  EXPECT_EQ(RunShellLine("/usr/bin/touch " + marker, nullptr, &invalid), 71);
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "the program ran under the wrong identity";
}

TEST(ExecUtilsTest, AnIdentityWithoutEffectiveRootIsRefused) {
  // Without root the refusal can be seen directly. As root, the test first has to give up its
  // effective id, further below.
  if (::geteuid() != 0) {
    ExecUtils::ExecId id{11, 0, 0, 0, 0};
    EXPECT_EQ(RunShellLine("exit 0", nullptr, &id), 71);
    return;
  }
  // Drop the effective id in a child of the test, then ask for an identity.
  TempDir dir;
  std::string marker = dir.Path() + "/ran";
  // Lets user 65534 create files here, so a missing marker is not explained by the folder's
  // permissions.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The status 90 differs from the expected 71, so a failed preparation is not taken for the
    // refusal. The child leaves through _exit, which skips the destructors that would remove the
    // folder the parent still needs.
    if (::seteuid(65534) != 0) ::_exit(90);
    ExecUtils::ExecId id{11, 0, 0, 0, 0};
    std::vector<char> output;
    bool ioError = false;
    int result = ExecUtils::RunExecutable({"/usr/bin/touch", marker}, &id, nullptr, 0, &output,
                                          ioError, true);
    ::_exit(result);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 71);
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

// A process that is not a child of the test: the shell that starts it exits.
int StartOrphanSleep(const std::string& pidFile, int seconds) {
  // The sleep runs in the background with its streams redirected, so nothing waits for its output,
  // and $! writes its process id to the file.
  EXPECT_EQ(RunShell("/bin/sleep " + std::to_string(seconds) +
                     " </dev/null >/dev/null 2>&1 & echo $! > " + pidFile),
            0);
  // An empty or missing number gives 0, which the callers refuse before they pass the id to kill.
  return std::atoi(ReadFile(pidFile).c_str());
}

TEST(ExecUtilsTest, WaitingForAProcessThatIsNotAChild) {
  using Clock = std::chrono::steady_clock;
  // The test's own process cannot end while it waits, so the limit of one second runs out and the
  // answer is false.
  EXPECT_FALSE(ExecUtils::WaitWhileProcessExists(::getpid(), 1));

  TempDir dir;
  int running = StartOrphanSleep(dir.Path() + "/a.pid", 60);
  ASSERT_GT(running, 0);
  auto start = Clock::now();
  EXPECT_FALSE(ExecUtils::WaitWhileProcessExists(running, 2));
  auto waited = Clock::now() - start;
  // Slightly less than the two seconds asked for, which leaves room for rounding in the timer.
  EXPECT_GE(waited, std::chrono::milliseconds(1990));
  EXPECT_LT(waited, std::chrono::seconds(10));
  ::kill(running, SIGKILL);
  // The process must not be a child of the test: a killed child would stay in the process table
  // until the test collected it.
  EXPECT_TRUE(ExecUtils::WaitWhileProcessExists(running, 10));

  int ending = StartOrphanSleep(dir.Path() + "/b.pid", 1);
  ASSERT_GT(ending, 0);
  EXPECT_TRUE(ExecUtils::WaitWhileProcessExists(ending, 0));  // no limit

  // A process that no longer exists has ended.
  EXPECT_TRUE(ExecUtils::WaitWhileProcessExists(ending, 1));
}

}  // namespace
