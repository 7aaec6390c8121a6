// The sample medium's helper payload, run through the engine with the
// installer's own framing scripts: its install starts a daemon and writes a
// firewall rule and a PDF setting, and its saved uninstall script stops the
// daemon and takes both settings out again.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "PayloadRunTestSupport.h"
#include "ProgramsTestSupport.h"
#include "ScriptGlobalsTestSupport.h"
#include "actions/FirewallAccessor.h"
#include "database/VuskInterface.h"
#include "platform/PropertyList.h"
#include "support/TreeSnapshot.h"

using namespace actionstest;
using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;
using testsupport::ReadFile;
using testsupport::TreeSnapshot;

namespace {

char const kHelperCode[] = "{5E2B9C71-3A4D-4F68-B1C2-D3E4F5A6B7C8}";
// The label gives the job file its name and its Label value, and the pid file its path,
// /var/run/com.velto.samplehelper.pid under the test root.
char const kLabel[] = "com.velto.samplehelper";

// A killed process stays in the process table until its parent reaps it, and signal 0 still
// reaches it there. The state letter in /proc is therefore read too, so that a zombie counts as
// ended.
bool Ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself hold spaces or a closing parenthesis, so
  // the last one is taken. In "412 (samplehelperd) Z 1" the state letter Z is two characters after
  // it.
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

struct HelperFixture {
  HelperFixture() {
    // The members are constructed before this body runs, so media already has its path when the
    // image is built there.
    image =
        BuildSampleImage(media.Path(), "payloads/SampleHelper/SampleHelper.image", "SampleHelper");
  }
  ~HelperFixture() {
    // A daemon that a failed test left running ends with it.
    std::ifstream in(InRoot(std::string("/var/run/") + kLabel + ".pid"));
    long pid = 0;
    // A missing file or one without a number fails the read and nothing is signalled. The pid must
    // be above 0 because kill takes 0 and negative numbers as process groups, which could include
    // the test itself.
    if (in >> pid && pid > 0 && !Ended(pid_t(pid))) ::kill(pid_t(pid), SIGKILL);
  }

  TestBundle bundle;
  testsupport::TempDir media;
  std::string image;
  RecordingLog log;
  TestController controller;
};

TEST(SampleHelperPayload, InstallStartsTheDaemonWithItsSettingsAndRemovalTakesThemAway) {
  if (::geteuid() != 0) GTEST_SKIP() << "launchctl runs as root only when the installer does";
  HelperFixture f;
  std::string library = InRoot("/Library");
  std::string job = library + "/LaunchDaemons/" + kLabel + ".plist";
  std::string program = library + "/Velto Sample Helper/samplehelperd";
  std::string pidFile = InRoot(std::string("/var/run/") + kLabel + ".pid");
  std::string firewall = FirewallAccessor::PreferencesPath();
  std::string pdf = library + "/Preferences/com.velto.PDFAdminSettings.plist";
  // Settings that others made before; they are there again afterwards.
  PlistDict firewallBefore{
      {"firewall",
       PlistDict{{"Remote Login - SSH",
                  PlistDict{{"port", PlistArray{"22"}}, {"enable", true}, {"editable", true}}}}},
      {"allports", PlistArray{"22"}},
      {"globalstate", 1}};
  WritePlist(firewall, firewallBefore);
  PlistDict pdfBefore{{"PDFSettingsPath", "/Library/Somewhere"},
                      {"PDFSettings", PlistDict{{"en_US", PlistArray{"Press Quality", "Press"}}}}};
  WritePlist(pdf, pdfBefore);
  // Taken before the install, so that the comparison after the removal shows any job file left
  // behind and any other change in the folder.
  TreeSnapshot daemonsBefore = TreeSnapshot::Take(library + "/LaunchDaemons");

  ASSERT_TRUE(QIMEngine::InstallPayload(f.controller, f.log, FileSystemPath(f.image), {}))
      << testsupport::ReadFile(UninstallScript(kHelperCode));
  EXPECT_EQ(ReadPlist(job), PlistValue(PlistDict{{"Label", kLabel},
                                                 {"ServiceDescription", "Sample Studio Helper"},
                                                 {"OnDemand", true},
                                                 {"RunAtLoad", true},
                                                 {"UserName", "root"},
                                                 {"GroupName", "wheel"},
                                                 {"ProgramArguments", PlistArray{program}}}));
  // The pid file may come later than the install's return, and std::stol throws on text without a
  // number, so the wait has to come before the read.
  ASSERT_TRUE(WaitForFile(pidFile));
  pid_t daemon = pid_t(std::stol(ReadFile(pidFile)));
  // The pause gives a daemon that fails just after it wrote its pid time to end, so that the next
  // check catches it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(Ended(daemon));
  // Finding the installed program's path in the command line ties the pid to this daemon and not
  // merely to some live process.
  EXPECT_NE(ReadFile("/proc/" + std::to_string(daemon) + "/cmdline").find(program),
            std::string::npos);
  PlistValue rules = ReadPlist(firewall);
  // The new port goes behind the one that was there: 22 becomes 22, 8470. Arrays compare in order,
  // so a replaced or reordered list fails as well.
  EXPECT_EQ(*rules.Find("allports"), PlistValue(PlistArray{"22", "8470"}));
  EXPECT_TRUE(rules.Find("firewall")->Find("Sample Studio Helper"));
  // The list is flat, two strings to a setting. The pair from before stays in front and the
  // install appends its own, making four strings.
  EXPECT_EQ(
      *ReadPlist(pdf).Find("PDFSettings")->Find("en_US"),
      PlistValue(PlistArray{"Press Quality", "Press", "Sample Helper Proof", "Helper Proof"}));
  EXPECT_TRUE(Exists(UninstallScript(kHelperCode)));

  // The removal gets only the payload's code and no image; what it has to undo comes from the
  // uninstall script saved by the install.
  ASSERT_TRUE(QIMEngine::UninstallPayload(f.controller, f.log, kHelperCode, {}));
  // There is no wait here on purpose: the removal may return only once the daemon has ended.
  EXPECT_TRUE(Ended(daemon));
  EXPECT_TRUE(Contains(f.log.Texts(), "QIMServiceControl process " + std::to_string(daemon) +
                                          " is gone, continuing on"));
  EXPECT_EQ(TreeSnapshot::Take(library + "/LaunchDaemons"), daemonsBefore);
  EXPECT_FALSE(Exists(library + "/Velto Sample Helper"));
  EXPECT_EQ(ReadPlist(firewall), PlistValue(firewallBefore));
  EXPECT_EQ(ReadPlist(pdf), PlistValue(pdfBefore));
  EXPECT_FALSE(Exists(UninstallScript(kHelperCode)));
  // Each write of the firewall file, and only those, reached the tool.
  std::ifstream tool(InRoot("/var/log/FirewallTool.log"));
  // The tool logs a line for each run: one when the install adds the rule and one when the removal
  // takes it out. The file that the test wrote itself adds none.
  int runs = 0;
  for (std::string line; std::getline(tool, line);) ++runs;
  EXPECT_EQ(runs, 2);
}

TEST(SampleHelperPayload, AFailedInstallStartsNothingAndLeavesTheSettingsAsTheyWere) {
  // This test needs no root check, since the install is expected to fail without starting the
  // daemon.
  HelperFixture f;
  std::string library = InRoot("/Library");
  std::string firewall = FirewallAccessor::PreferencesPath();
  PlistDict firewallBefore{{"allports", PlistArray{"22"}}, {"globalstate", 1}};
  WritePlist(firewall, firewallBefore);
  // A settings file that cannot be read makes the PDF step fail.
  std::string pdf = library + "/Preferences/com.velto.PDFAdminSettings.plist";
  // The text breaks off inside a key element, so it cannot be parsed. The same bytes are expected
  // afterwards, which shows that the failed step did not write over a file it could not read.
  testsupport::WriteFile(pdf, "<plist version=\"1.0\"><dict><key>PDFSettings");

  EXPECT_FALSE(QIMEngine::InstallPayload(f.controller, f.log, FileSystemPath(f.image), {}));
  EXPECT_TRUE(Contains(f.log.Texts(), "Sample Studio Helper: unable to write the PDF setting"));
  EXPECT_FALSE(Exists(InRoot(std::string("/var/run/") + kLabel + ".pid")));
  // The rule is gone again; the rule dictionary that the add made stays, empty.
  PlistDict firewallAfter = firewallBefore;
  // The file had no rule dictionary at the start, so the expected value is the old one plus an
  // empty dictionary, with the ports back to 22 alone.
  firewallAfter["firewall"] = PlistDict{};
  EXPECT_EQ(ReadPlist(firewall), PlistValue(firewallAfter));
  EXPECT_EQ(ReadFile(pdf), "<plist version=\"1.0\"><dict><key>PDFSettings");
  EXPECT_FALSE(Exists(library + "/Velto Sample Helper"));
  EXPECT_FALSE(Exists(library + "/LaunchDaemons/" + std::string(kLabel) + ".plist"));
}

// In a session whose collection is recorded the helper keeps its payload
// record, and only its removal takes it away.
TEST(SampleHelperPayload, InARecordedSessionTheRecordComesAndGoesWithThePayload) {
  if (::geteuid() != 0) GTEST_SKIP() << "launchctl runs as root only when the installer does";
  HelperFixture f;
  char const kSession[] = "SESSION-9";
  {
    // The collection is committed and this script engine is gone before the install and the state
    // queries open sessions of their own.
    ScriptGlobals op;
    ASSERT_EQ(op.Eval(std::string("QIMVUSKWriteCollectionData('") + kSession + "', '" +
                      kHelperCode + "', " + ScriptGlobals::Quote(f.media.Path()) + ", null)"),
              "true");
    ASSERT_TRUE(op.engine.CommitPerformedCommands());
  }
  // Each call opens a new session, so it reads what has been committed. A failed query gives -1,
  // which keeps it apart from the installed state.
  auto installState = [&] {
    vuskiSession* session = nullptr;
    EXPECT_EQ(vuskOpenSession(&session), kVuskStatusSuccess);
    vuskInstallState state = 0;
    vuskStatus status = vuskGetInstallState(session, kSession, kHelperCode, &state);
    vuskCloseSession(session);
    return status == kVuskStatusSuccess ? int(state) : -1;
  };
  std::map<std::string, std::string> properties{{"sessionID", kSession},
                                                {"installLanguage", "en_US"}};
  ASSERT_TRUE(QIMEngine::InstallPayload(f.controller, f.log, FileSystemPath(f.image), properties))
      << testing::PrintToString(f.log.Texts());
  EXPECT_EQ(installState(), int(kVuskInstallStateInstalled));
  ASSERT_TRUE(QIMEngine::UninstallPayload(f.controller, f.log, kHelperCode, properties))
      << testing::PrintToString(f.log.Texts());
  // A record that is gone makes the query fail and gives -1, which passes here, as does a state
  // other than installed.
  EXPECT_NE(installState(), int(kVuskInstallStateInstalled));
  EXPECT_FALSE(Exists(InRoot("/Library/Velto Sample Helper")));
}

}  // namespace
