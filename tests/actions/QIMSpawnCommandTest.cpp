/*
 * Checks how a spawned program is started, waited for and logged, both through the script call
 * QIMSpawn and by driving QIMSpawnCommand directly. Most tests write a small shell script under
 * the test root, run it, and then judge the outcome from the file the script leaves and from the
 * lines in a recording log. The second script argument, or the third constructor argument, decides
 * the flow: with false the program has ended when the call returns, so its file can be read at
 * once; with true the test has to poll for it. The last two tests run the command under a
 * repeating signal and beside busy logging threads.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "ProgramsTestSupport.h"
#include "actions/QIMSpawnCommand.h"

using namespace actionstest;
using testsupport::ReadFile;

namespace {

// Sets the environment for one test and puts the old values back.
class ScopedEnvironment {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid once the variable is changed.
  void Set(char const* name, char const* value) {
    char const* old = std::getenv(name);
    saved_.push_back({name, old ? std::string(old) : std::string(), old != nullptr});
    ::setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    // Newest first, so that a name set twice ends at its first value: if A was unset and then set
    // to 1 and 2, the walk puts back 1 and then unsets A.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had)
        ::setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        ::unsetenv(it->name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name, value;
    // Tells a variable that was unset from one that was set to an empty string; both are saved
    // with an empty value.
    bool had;
  };
  std::vector<Saved> saved_;
};

// A program that writes its arguments, its environment and its open
// descriptors to `out` (through a rename, so the file is whole once it
// appears) and exits with `status`.
std::string MakeRecorder(std::string const& out, int status) {
  std::string path = InRoot("/usr/local/bin/recorder-" + std::to_string(status));
  std::filesystem::create_directories(InRoot("/usr/local/bin"));
  // $$ stays the script's own process id inside the braces, and /proc/$$/environ shows the
  // environment as handed over at exec, not what the shell added later. The paths stand in single
  // quotes, so `out` must not contain one.
  WriteScript(path,
              "{ for a in \"$0\" \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
              "  tr '\\0' '\\n' < /proc/$$/environ | sed 's/^/env /'\n"
              "  for f in /proc/$$/fd/*; do printf 'fd %s\\n' \"$(readlink \"$f\")\"; done\n"
              "} > '" +
                  out + ".part'\nmv '" + out + ".part' '" + out + "'\nexit " +
                  std::to_string(status) + "\n");
  return path;
}

// Returns the lines that begin with `prefix`, in order and with the prefix cut off: "arg a\nenv
// B=1\n" with "arg " gives just "a".
std::vector<std::string> LinesWith(std::string const& text, std::string const& prefix) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline still counts; `at` then becomes one more than the size, which
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    at = end + 1;
  }
  return lines;
}

TEST(QIMSpawn, AWaitedRunPassesTheArgumentsAndOnlyTheTwoSessionVariables) {
  ScriptFixture f;
  ScopedEnvironment environment;
  environment.Set("PATH", "/usr/bin:/bin");
  environment.Set("HOME", "/var/root");
  environment.Set("__CF_USER_TEXT_ENCODING", "0x0:0:0");
  // The name only extends the one above it, so a filter that compared prefixes would let it
  // through and fail the comparison below.
  environment.Set("__CF_USER_TEXT_ENCODINGX", "decoy");
  environment.Set("SECURITYSESSIONID", "a1b2");
  // A descriptor opened without close-on-exec must not reach the program.
  std::string marker = InRoot("/private-marker");
  testsupport::WriteFile(marker, "x");
  int leaked = ::open(marker.c_str(), O_RDONLY);
  ASSERT_GE(leaked, 0);

  std::string out = InRoot("/spawn-out");
  std::string program = MakeRecorder(out, 3);
  // The number 2 in the list has to arrive as the text "2". The status 3 of the program does not
  // change the result, which is still "true".
  EXPECT_EQ(f.Eval("QIMSpawn(" + ScriptString(program) + ", false, ['one word', 2])"), "true");
  ::close(leaked);

  std::string record = ReadFile(out);
  EXPECT_EQ(LinesWith(record, "arg "), (std::vector<std::string>{program, "one word", "2"}));
  // Sorted so that the order in which the variables are handed over does not matter; "S" sorts
  // before "_".
  std::vector<std::string> variables = LinesWith(record, "env ");
  std::sort(variables.begin(), variables.end());
  EXPECT_EQ(variables, (std::vector<std::string>{"SECURITYSESSIONID=a1b2",
                                                 "__CF_USER_TEXT_ENCODING=0x0:0:0"}));
  for (auto const& target : LinesWith(record, "fd ")) EXPECT_NE(target, marker);

  EXPECT_TRUE(
      f.LoggedAt(LogAppender::kLogDebug, "1 Preparing to spawn executable at \"" + program + "\""));
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug, "1 Preparing argument value \"one word\""));
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug, "1 Preparing argument value \"2\""));
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug,
                         "1 Spawning executable at \"" + program + "\" with arguments"));
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogWarning,
                         "1 Spawned process \"" + program + "\" exited with status \"3\""));
}

TEST(QIMSpawn, StatusZeroIsLoggedAndAnEmptyListPassesOnlyThePath) {
  ScriptFixture f;
  std::string out = InRoot("/spawn-out");
  std::string program = MakeRecorder(out, 0);
  EXPECT_EQ(f.Eval("QIMSpawn(" + ScriptString(program) + ", false, [])"), "true");
  EXPECT_EQ(LinesWith(ReadFile(out), "arg "), (std::vector<std::string>{program}));
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogWarning,
                         "Spawned process \"" + program + "\" exited with status \"0\""));
}

TEST(QIMSpawn, AnUnwaitedRunReturnsAtOnceWithoutAStatusLine) {
  ScriptFixture f;
  std::string out = InRoot("/spawn-out");
  std::string gate = InRoot("/gate");
  std::string program = InRoot("/slow-failer");
  // Ends with status 5, and only once the test has seen the command return.
  WriteScript(program, "while [ ! -e '" + gate + "' ]; do sleep 0.05; done\necho done > '" + out +
                           "'\nexit 5\n");
  // The gate is written only after this call returns, so a command that waited by mistake would
  // hang here, with the script looping for ever.
  EXPECT_EQ(f.Eval("QIMSpawn(" + ScriptString(program) + ", true, [])"), "true");
  testsupport::WriteFile(gate, "go");
  EXPECT_TRUE(WaitForFile(out));
  EXPECT_FALSE(f.Logged("exited with status"));
  EXPECT_TRUE(f.Logged("Spawning executable at \"" + program + "\" with arguments"));
}

TEST(QIMSpawn, AProgramThatCannotRunIsNoFailure) {
  ScriptFixture f;
  std::string missing = InRoot("/no/such/program");
  EXPECT_EQ(f.Eval("QIMSpawn(" + ScriptString(missing) + ", false, [])"), "true");
  EXPECT_TRUE(
      f.LoggedAt(LogAppender::kLogError, "Unable to exec \"" + missing + "\" from forked process"));
  // The child ends with errno (ENOENT) as its status.
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogWarning,
                         "Spawned process \"" + missing + "\" exited with status \"2\""));
  // A failed exec still counts as a performed command, unlike the refused calls of the next test,
  // which leave the count at zero.
  EXPECT_EQ(f.engine.GetPerformedCommandCount(), 1u);

  // Without this the error line of the waited run would satisfy the check on the unwaited one.
  f.log.lines.clear();
  EXPECT_EQ(f.Eval("QIMSpawn(" + ScriptString(missing) + ", true, [])"), "true");
  // Checked without polling: even when the program is not waited for, a failed exec must be in the
  // log by the time the call returns.
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogError, "Unable to exec"));
}

TEST(QIMSpawn, RefusedArgumentsStartNothing) {
  ScriptFixture f;
  std::string out = InRoot("/spawn-out");
  std::string program = ScriptString(MakeRecorder(out, 0));
  struct Case {
    char const* name;
    std::string call;
    char const* code;
  } cases[] = {
      {"list as a string", "QIMSpawn(" + program + ", false, 'a b')", "19"},
      {"two arguments", "QIMSpawn(" + program + ", false)", "20"},
      {"four arguments", "QIMSpawn(" + program + ", false, [], 1)", "20"},
      {"relative path", "QIMSpawn('bin/true', false, [])", "-29"},
  };
  for (auto const& c : cases) EXPECT_EQ(f.CodeOf(c.call), c.code) << c.name;
  // Gives a program started by mistake 0.3 seconds to leave its file before its absence counts.
  EXPECT_FALSE(WaitForFile(out, 0.3));
  EXPECT_EQ(f.engine.GetPerformedCommandCount(), 0u);
}

TEST(QIMSpawn, RollbackOnlyLogsAndCommitDoesNothing) {
  RecordingLog log;
  std::string out = InRoot("/spawn-out");
  std::string program = MakeRecorder(out, 0);
  QIMSpawnCommand command(log, FileSystemPath(program), false, {});
  ASSERT_TRUE(command.Perform());
  ::unlink(out.c_str());
  // The output file and the log are both cleared after Perform, so a file seen later would mean a
  // second run, and the single line counted below can come only from Rollback.
  log.lines.clear();
  EXPECT_TRUE(command.Rollback());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].level, LogAppender::kLogDebug);
  EXPECT_EQ(log.lines[0].text, "Spawn of \"" + program + "\" ignored");
  EXPECT_TRUE(command.Commit());
  EXPECT_FALSE(WaitForFile(out, 0.2));
}

// Has to be a real function: an ignored signal would not interrupt the wait, and the default
// action of SIGALRM would end the test process.
void IgnoreAlarm(int) {}

TEST(QIMSpawn, AWaitThatASignalInterruptsGoesOn) {
  // A handler installed without SA_RESTART makes the wait return EINTR.
  struct sigaction action {
  }, previous{};
  action.sa_handler = IgnoreAlarm;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  // An alarm every 20 ms against a script that sleeps 0.3 seconds gives about 15 interruptions in
  // one wait. The zeroed `off` disarms the timer.
  itimerval every{{0, 20000}, {0, 20000}}, off{};
  ::setitimer(ITIMER_REAL, &every, nullptr);
  RecordingLog log;
  std::string program = InRoot("/usr/local/bin/napper");
  WriteScript(program, "sleep 0.3\nexit 4\n");
  QIMSpawnCommand command(log, FileSystemPath(program), false, {});
  // The result is kept so that the clean-up runs before any check. The timer is stopped before the
  // old handler returns, since an alarm landing in between would meet the previous action.
  bool performed = command.Perform();
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  EXPECT_TRUE(performed);
  EXPECT_EQ(log.lines.back().level, LogAppender::kLogWarning);
  // The exit status 4 can be reported only if the wait was taken up again until the script had
  // really ended.
  EXPECT_EQ(log.lines.back().text, "Spawned process \"" + program + "\" exited with status \"4\"");
}

// A log that other threads write to all the time: each line allocates and
// takes a lock, which a child forked at the wrong moment would find held.
struct BusyLog : LogAppender {
  void AppendToLog(LogLevel, std::string const& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(text);
    // The writers loop without a pause, so the list is emptied past 1000 lines to keep memory
    // bounded.
    if (lines.size() > 1000) lines.clear();
  }
  using LogAppender::AppendToLog;
  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST(QIMSpawn, SpawningWhileOtherThreadsLogNeverHangs) {
  BusyLog log;
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&] {
      while (!stop) log.AppendToLog(LogAppender::kLogDebug, std::string(200, 'x'));
    });
  int succeeded = 0;
  for (int i = 0; i < 150; ++i) {
    // Every third run is not waited for: 50 of the 150, starting with i = 0, so both ways of
    // spawning meet the busy lock. A child stuck on a held lock would show as a test that never
    // finishes.
    QIMSpawnCommand command(log, FileSystemPath("/bin/true"), i % 3 == 0, {"arg"});
    if (command.Perform()) ++succeeded;
  }
  stop = true;
  // The threads use `log` and `stop` by reference, and destroying a thread that was not joined
  // ends the process, so all are joined before the check and the end of scope.
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(succeeded, 150);
}

}  // namespace
