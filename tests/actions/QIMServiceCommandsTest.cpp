/*
 * Checks three service commands: one that writes a launch job file, one that loads, starts, stops
 * or unloads a service through launchctl, and one that handles a per-user monitor. Tools under the
 * test's root append their calls to logs, and job files and pid files are real files there, so the
 * tests compare logs, property lists and folder snapshots. Control tests write a job file with
 * InstallJob first when the service is to exist, because its presence decides which verb is used.
 * A command is run either from script text or as an object of its own.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "ProgramsTestSupport.h"
#include "actions/QIMServiceControlCommand.h"
#include "actions/QIMServiceInstallCommand.h"
#include "actions/QIMServiceMonitorCommand.h"
#include "platform/PropertyList.h"
#include "support/TreeSnapshot.h"

using namespace actionstest;
using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;
using testsupport::ReadFile;
using testsupport::TreeSnapshot;

namespace {

std::string JobFile(std::string const& name) { return InRoot("/Library/LaunchDaemons/" + name); }

// The lines a stand-in tool appended to its log under the root.
std::vector<std::string> ToolLog(std::string const& tool) {
  std::vector<std::string> lines;
  std::ifstream in(InRoot("/var/log/" + tool + ".log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool ProcessEnded(pid_t pid) {
  // A process that ended but whose parent has not reaped it counts as ended.
  if (::kill(pid, 0) != 0) return true;
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the program name, which stands in brackets and may contain brackets
  // itself, so the last one is searched. In "12 (a) b) Z 1" that is the one before " Z", and two
  // places on is the state Z.
  std::size_t close = stat.rfind(')');
  // The bounds are tested first; without a readable stat line the process counts as still running.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(QIMServiceInstall, TheJobFileHoldsExactlyTheKeysOfTheJob) {
  struct Case {
    char const* name;
    // Pasted into the script call as it stands, so it can be a list or something else. The number
    // 7 in the first case comes out as the text "7", and a value that is no list gives no
    // arguments beyond the program.
    char const* arguments;
    // Compared with letter case: "auto" sets RunAtLoad, "Auto" leaves it false.
    char const* startType;
    // "1" gives root and wheel, while "yes" gives nobody for both user and group.
    char const* runAsRoot;
    PlistDict expected;
  } cases[] = {
      {"root at load", "['-v', 7]", "auto", "1",
       PlistDict{{"Label", "com.velto.sampled"},
                 {"ServiceDescription", "Sample daemon"},
                 {"OnDemand", true},
                 {"RunAtLoad", true},
                 {"UserName", "root"},
                 {"GroupName", "wheel"},
                 {"ProgramArguments", PlistArray{"/usr/local/sampled", "-v", "7"}}}},
      {"letter case and other texts", "'not a list'", "Auto", "yes",
       PlistDict{{"Label", "com.velto.sampled"},
                 {"ServiceDescription", "Sample daemon"},
                 {"OnDemand", true},
                 {"RunAtLoad", false},
                 {"UserName", "nobody"},
                 {"GroupName", "nobody"},
                 {"ProgramArguments", PlistArray{"/usr/local/sampled"}}}},
  };
  for (auto const& c : cases) {
    ScriptFixture f;
    std::string job = JobFile("sampled.plist");
    EXPECT_EQ(f.Eval(std::string("QIMServiceInstall('/usr/local/sampled', ") + ScriptString(job) +
                     ", 'com.velto.sampled', 'Sample daemon', " + c.arguments + ", '" +
                     c.startType + "', 'ignored', '" + c.runAsRoot + "')"),
              "true")
        << c.name;
    EXPECT_EQ(ReadPlist(job), PlistValue(c.expected)) << c.name;
    EXPECT_TRUE(f.LoggedAt(LogAppender::kLogDebug, "1 Installing service plist at \"" + job + "\""))
        << c.name;
    EXPECT_NE(ReadFile(job).find("<plist version=\"1.0\">"), std::string::npos) << c.name;
    f.engine.CommitPerformedCommands();
    std::filesystem::remove(job);
  }
}

TEST(QIMServiceInstall, ALabelXmlCannotCarryFailsWithAnErrorAndWritesNoFile) {
  ScriptFixture f;
  std::string job = JobFile("bad.plist");
  // The doubled backslash leaves the escape to the script, which turns it into the control
  // character U+0001. XML 1.0 has no way to hold that character, so writing has to fail.
  EXPECT_EQ(f.Eval("QIMServiceInstall('/usr/local/sampled', " + ScriptString(job) +
                   ", 'com.velto\\u0001sampled', 'Sample daemon', [], 'auto', 'r', '1')"),
            "false");
  EXPECT_TRUE(
      f.LoggedAt(LogAppender::kLogError, "Unable to install service plist at \"" + job + "\""));
  EXPECT_FALSE(std::filesystem::exists(job));
}

TEST(QIMServiceInstall, ArgumentCountsAndPaths) {
  ScriptFixture f;
  EXPECT_EQ(f.CodeOf("QIMServiceInstall('/p', '/Library/LaunchDaemons/x.plist', 'l', 'd', [], "
                     "'auto', 'r')"),
            "20");
  EXPECT_EQ(f.CodeOf("QIMServiceInstall('/p', 'x.plist', 'l', 'd', [], 'auto', 'r', '1')"), "-29");
  EXPECT_EQ(f.engine.GetPerformedCommandCount(), 0u);
}

TEST(QIMServiceInstall, RollbackPutsBackTheFileThatWasThereOrDeletesANewOne) {
  std::string folder = InRoot("/Library/LaunchDaemons");
  std::string job = folder + "/sampled.plist";
  // The old contents do not parse, so the rollback has to put back the bytes themselves and cannot
  // read and rewrite them as a property list.
  testsupport::WriteFile(job, "<plist>an older job, not even well formed");
  ::chmod(job.c_str(), 0600);
  TreeSnapshot before = TreeSnapshot::Take(folder);
  {
    RecordingLog log;
    QIMServiceInstallCommand command(log, "/usr/local/sampled", FileSystemPath(job), "l", "d", {},
                                     "auto", "", "1");
    ASSERT_TRUE(command.Perform());
    EXPECT_NE(TreeSnapshot::Take(folder), before);
    EXPECT_TRUE(command.Rollback());
    EXPECT_EQ(TreeSnapshot::Take(folder), before)
        << TreeSnapshot::Difference(before, TreeSnapshot::Take(folder));
  }
  // With the older file gone, the same command has nothing to put back, and undoing it means
  // deleting what it wrote.
  std::filesystem::remove(job);
  TreeSnapshot empty = TreeSnapshot::Take(folder);
  RecordingLog log;
  QIMServiceInstallCommand command(log, "/usr/local/sampled", FileSystemPath(job), "l", "d", {},
                                   "auto", "", "1");
  ASSERT_TRUE(command.Perform());
  EXPECT_TRUE(command.Rollback());
  EXPECT_EQ(TreeSnapshot::Take(folder), empty);
  EXPECT_EQ(log.Texts().back(), "Deleted");

  // Deleted meanwhile: the rollback reports it.
  ASSERT_TRUE(command.Perform());
  std::filesystem::remove(job);
  log.lines.clear();
  EXPECT_FALSE(command.Rollback());
  EXPECT_EQ(log.lines.back().level, LogAppender::kLogError);
  EXPECT_EQ(log.lines.back().text, "Unable to delete service plist at \"" + job + "\"");
}

TEST(QIMServiceInstall, AFolderAtTheJobPathIsNotReplaced) {
  RecordingLog log;
  std::string job = JobFile("folder.plist");
  std::filesystem::create_directories(job + "/inside");
  QIMServiceInstallCommand command(log, "/p", FileSystemPath(job), "l", "d", {}, "auto", "", "1");
  EXPECT_FALSE(command.Perform());
  EXPECT_EQ(log.lines.back().text, "Unable to install service plist at \"" + job + "\"");
  EXPECT_TRUE(std::filesystem::is_directory(job + "/inside"));
}

// Writes a job file for `label` whose program is `program`.
void InstallJob(std::string const& label, std::string const& program, bool atLoad) {
  RecordingLog log;
  QIMServiceInstallCommand command(log, program, FileSystemPath(JobFile(label + ".plist")), label,
                                   "test daemon", {}, atLoad ? "auto" : "manual", "", "1");
  ASSERT_TRUE(command.Perform());
  command.Commit();
}

TEST(QIMServiceControl, EachActionReachesTheToolWithItsVerbAndArgumentAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "the tools run as root only when the installer does";
  std::string program = InRoot("/usr/local/idle");
  // exec puts sleep in the place of the shell, so one process has to be ended later, and the 30
  // seconds bound its life if that does not happen.
  WriteScript(program, "exec sleep 30\n");
  InstallJob("com.velto.present", program, false);
  std::string present = JobFile("com.velto.present.plist");
  std::string absent = JobFile("com.velto.absent.plist");
  // The job file decides. With it, load and unload pass its path, and stop becomes an unload of
  // that path. Without it, load and unload run no tool, and stop passes the label with the verb
  // stop. start passes the label in both cases.
  struct Case {
    char const* service;
    char const* action;
    char const* verb;  // empty: no tool runs
    std::string argument;
  } cases[] = {
      {"com.velto.present", "load", "load", present},
      {"com.velto.present", "start", "start", "com.velto.present"},
      {"com.velto.present", "stop", "unload", present},
      {"com.velto.present", "unload", "unload", present},
      {"com.velto.absent", "load", "", ""},
      {"com.velto.absent", "unload", "", ""},
      {"com.velto.absent", "start", "start", "com.velto.absent"},
      {"com.velto.absent", "stop", "stop", "com.velto.absent"},
  };
  std::string context = InRoot("/usr/libexec/StartupItemContext");
  std::string launchctl = InRoot("/bin/launchctl");
  for (auto const& c : cases) {
    ScriptFixture f;
    std::size_t before = ToolLog("StartupItemContext").size();
    EXPECT_EQ(f.Eval(std::string("QIMServiceControl('") + c.service + "', '" + c.action + "')"),
              "true")
        << c.action << " " << c.service;
    EXPECT_TRUE(f.LoggedAt(
        LogAppender::kLogDebug,
        std::string("QIMServiceControl::DoPerform with ") + c.action + " and " + c.service));
    auto lines = ToolLog("StartupItemContext");
    if (*c.verb == '\0') {
      EXPECT_EQ(lines.size(), before) << c.action << " " << c.service;
      EXPECT_TRUE(f.Logged("QIMServiceControl untload but \"" + absent + "\" does not exist"));
      continue;
    }
    ASSERT_EQ(lines.size(), before + 1) << c.action << " " << c.service;
    // The context tool gets the launchctl path and then the verb and argument, separated by tabs.
    // For stop with a job file that is launchctl, unload and the job path.
    EXPECT_EQ(lines.back(),
              "uid=0 gid=0 euid=0 egid=0\t" + launchctl + "\t" + c.verb + "\t" + c.argument)
        << c.action << " " << c.service;
    EXPECT_NE(
        ToolLog("launchctl").back().find(std::string("uid=0 gid=0\t") + c.verb + "\t" + c.argument),
        std::string::npos);
    EXPECT_TRUE(f.Logged(std::string("QIMServiceControl::launchctl ") + c.verb + " for " +
                         c.service + " returned "));
  }
  // Whatever the start began is ended.
  std::ifstream pidFile(InRoot("/var/run/com.velto.present.pid"));
  long pid = 0;
  // `pid` stays 0 when the file is missing or holds no number. The test for a positive value
  // matters because kill with 0 would signal the test's own process group.
  if (pidFile >> pid && pid > 0) ::kill(pid_t(pid), SIGKILL);
}

TEST(QIMServiceControl, AStopWaitsForTheProcessOfThePidFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "the tools run as root only when the installer does";
  // A daemon that takes a second to end once it is asked to.
  std::string program = InRoot("/usr/local/slowstop");
  // A shell runs a trap after its current command ends, so the loop sleeps in short steps. TERM is
  // then noticed within about 0.05 seconds, and the end follows one second later.
  WriteScript(program, "trap 'sleep 1; exit 0' TERM\nwhile :; do sleep 0.05; done\n");
  InstallJob("com.velto.slow", program, true);
  ScriptFixture f;
  ASSERT_EQ(f.Eval("QIMServiceControl('com.velto.slow', 'load')"), "true");
  std::string pidPath = InRoot("/var/run/com.velto.slow.pid");
  ASSERT_TRUE(WaitForFile(pidPath));
  // The pid file can appear before the script has set its trap. A stop that early would end the
  // process at once and break the lower time limit below.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pid_t pid = pid_t(std::stol(ReadFile(pidPath)));
  ASSERT_FALSE(ProcessEnded(pid));

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(f.Eval("QIMServiceControl('com.velto.slow', 'stop')"), "true");
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(ProcessEnded(pid));
  // The process takes a second to end, so half a second leaves room for timing and still shows
  // that the stop waited.
  EXPECT_GE(took, std::chrono::milliseconds(500));
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_TRUE(f.Logged("QIMServiceControl checking for PID in \"" + pidPath + "\""));
  EXPECT_TRUE(
      f.Logged("QIMServiceControl waiting for process " + std::to_string(pid) + " to not exist"));
  EXPECT_TRUE(
      f.LoggedAt(LogAppender::kLogDebug,
                 "QIMServiceControl process " + std::to_string(pid) + " is gone, continuing on"));
  if (!ProcessEnded(pid)) ::kill(pid, SIGKILL);
}

TEST(QIMServiceControl, APidFileWithoutAProcessIdReturnsAtOnce) {
  // "12abc" must not be taken for process 12, and 0 does not name a single process.
  struct Case {
    char const* name;
    char const* contents;
  } cases[] = {{"empty", ""},
               {"garbage", "not a pid\n"},
               {"trailing garbage", "12abc\n"},
               {"zero", "0\n"},
               {"blanks", "  \n"}};
  std::string pidPath = InRoot("/var/run/com.velto.gone.pid");
  for (auto const& c : cases) {
    testsupport::WriteFile(pidPath, c.contents);
    RecordingLog log;
    QIMServiceControlCommand command(log, "com.velto.gone", "stop");
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(command.Perform()) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
    EXPECT_EQ(log.Texts().back(),
              "QIMServiceControl found PID file \"" + pidPath + "\" without a process id")
        << c.name;
  }
  // A pid file that cannot be read (a folder stands there) is passed over too.
  std::filesystem::remove(pidPath);
  std::filesystem::create_directories(pidPath);
  RecordingLog log;
  QIMServiceControlCommand command(log, "com.velto.gone", "stop");
  EXPECT_TRUE(command.Perform());
  EXPECT_EQ(log.Texts().back(),
            "QIMServiceControl found PID file \"" + pidPath + "\" but could not read it");
}

TEST(QIMServiceControl, AnUnknownActionFailsAndControlIsNotUndone) {
  ScriptFixture f;
  // An unknown action is a failed command that returns false, whereas a missing argument below is
  // a script error with code 20.
  EXPECT_EQ(f.Eval("QIMServiceControl('com.velto.x', 'restart')"), "false");
  EXPECT_TRUE(f.LoggedAt(LogAppender::kLogError, "Command QIMServiceControlCommand failed."));
  EXPECT_TRUE(ToolLog("StartupItemContext").empty());
  EXPECT_EQ(f.CodeOf("QIMServiceControl('com.velto.x')"), "20");
  RecordingLog log;
  QIMServiceControlCommand command(log, "com.velto.x", "stop");
  EXPECT_EQ(command.JobFile().AsUTF8String(), JobFile("com.velto.x.plist"));
  EXPECT_EQ(command.PidFile().AsUTF8String(), InRoot("/var/run/com.velto.x.pid"));
  EXPECT_TRUE(command.Rollback());
  EXPECT_TRUE(command.Commit());
}

std::string MonitorFile(std::string const& service) {
  return InRoot("/etc/mach_init_per_user.d/" + service + ".monitor.plist");
}

TEST(QIMServiceMonitor, InstallWritesTheMonitorAndRollbackPutsBackWhatWasThere) {
  ScriptFixture f;
  std::string file = MonitorFile("com.velto.helper");
  EXPECT_EQ(f.Eval("QIMServiceMonitor('com.velto.helper', '/Library/Velto/Helper Tool', "
                   "'install')"),
            "true");
  // The service name gets the ending ".monitor", and a blank in the command path is written with a
  // backslash before it.
  EXPECT_EQ(ReadPlist(file), PlistValue(PlistDict{{"ServiceName", "com.velto.helper.monitor"},
                                                  {"Command", "/Library/Velto/Helper\\ Tool"},
                                                  {"OnDemand", false}}));
  f.engine.RollbackPerformedCommands();
  EXPECT_FALSE(std::filesystem::exists(file));

  std::string folder = InRoot("/etc/mach_init_per_user.d");
  testsupport::WriteFile(file, "an older monitor");
  TreeSnapshot before = TreeSnapshot::Take(folder);
  EXPECT_EQ(f.Eval("QIMServiceMonitor('com.velto.helper', '/x', 'install')"), "true");
  EXPECT_NE(TreeSnapshot::Take(folder), before);
  f.engine.RollbackPerformedCommands();
  EXPECT_EQ(TreeSnapshot::Take(folder), before);
}

TEST(QIMServiceMonitor, RemoveStartAndStop) {
  ScriptFixture f;
  std::string file = MonitorFile("com.velto.helper");
  EXPECT_EQ(f.Eval("QIMServiceMonitor('com.velto.helper', '/a b', 'remove')"), "false");
  testsupport::WriteFile(file, "present");
  EXPECT_EQ(f.Eval("QIMServiceMonitor('com.velto.helper', '/a b', 'remove')"), "true");
  EXPECT_FALSE(std::filesystem::exists(file));
  f.engine.RollbackPerformedCommands();
  // The rollback does not bring back the old text "present". It writes a monitor from the call's
  // own arguments, so the command reads "/a b" with its blank escaped.
  EXPECT_EQ(ReadPlist(file).Find("Command")->Get<std::string>()[0], "/a\\ b");

  // The snapshot covers the whole root, so the stop, its rollback, the unknown action and the call
  // with a missing argument are shown to leave no file behind or changed.
  TreeSnapshot before = TreeSnapshot::Take(InRoot("/"));
  EXPECT_EQ(f.Eval("QIMServiceMonitor('com.velto.helper', '/a', 'stop')"), "true");
  f.engine.RollbackPerformedCommands();
  EXPECT_EQ(f.Eval("QIMServiceMonitor('com.velto.helper', '/a', 'pause')"), "false");
  EXPECT_EQ(f.CodeOf("QIMServiceMonitor('com.velto.helper', '/a')"), "20");
  EXPECT_EQ(TreeSnapshot::Take(InRoot("/")), before);

  // Start runs the command detached and does not wait for it.
  std::string out = InRoot("/monitor-ran");
  std::string program = InRoot("/usr/local/monitored");
  // The output is written under another name and then renamed, so once `out` exists it is
  // complete. Otherwise the wait could end on an empty file.
  WriteScript(program, "pwd > '" + out + ".part'; mv '" + out + ".part' '" + out + "'\n");
  EXPECT_EQ(f.Eval("QIMServiceMonitor('com.velto.helper', " + ScriptString(program) + ", 'start')"),
            "true");
  ASSERT_TRUE(WaitForFile(out));
  // The started program has "/" as its working folder.
  EXPECT_EQ(ReadFile(out), "/\n");
  EXPECT_TRUE(f.Logged("QIMServiceMonitorCommand: Launching \"" + program + "\"..."));
  EXPECT_TRUE(f.Logged("QIMServiceMonitorCommand: child pid is "));

  // The start answers true although the program cannot be run; the failure shows in the log, with
  // errno 2 for a missing file.
  EXPECT_EQ(f.Eval("QIMServiceMonitor('com.velto.helper', '/no/such/monitor', 'start')"), "true");
  EXPECT_TRUE(f.Logged("QIMServiceMonitorCommand: Child exec failed with errno of 2"));
}

}  // namespace
