// The sample medium installed for real by the built program in silent mode:
// its payload images built from the medium's image folders, its own workflow,
// the test's system root as the machine.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "BuiltMedium.h"
#include "SilentTestSupport.h"
#include "engine/InstallerRunTestSupport.h"
#include "engine/OperationTestSupport.h"
#include "platform/PropertyList.h"
#include "support/TestSystemRoot.h"

namespace {

using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;
using namespace silenttest;

const std::string kStudio = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
const std::string kLegacy = "{D4C3B2A1-0F9E-4D8C-B7A6-958473625140}";
const std::string kHelper = "{5E2B9C71-3A4D-4F68-B1C2-D3E4F5A6B7C8}";
const std::string kHelperLabel = "com.velto.samplehelper";

// The silent runs on the built medium. The helper payload starts a daemon
// outside the installer's process; whatever a test leaves, it does not
// outlive the test's system root.
class SilentInstallTest : public testing::Test {
 protected:
  std::string HelperProgram() const { return InRoot("/Library/Velto Sample Helper/samplehelperd"); }
  std::string HelperPidFile() const { return InRoot("/var/run/" + kHelperLabel + ".pid"); }

  void TearDown() override {
    for (pid_t pid : {PidIn(HelperPidFile()), seenDaemon_}) {
      // The daemon leads a session of its own: its group takes any child
      // with it.
      if (Runs(pid, HelperProgram())) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
      }
    }
  }

  pid_t seenDaemon_ = 0;
};

TEST_F(SilentInstallTest, SampleMediumInstallsFindsItselfInstalledAndIsRemoved) {
  BuiltMedium medium;
  std::string const key = medium.SessionKey();
  ASSERT_EQ(key.size(), 31u);
  std::string const readMe = "/Applications/Sample Studio 2/ReadMe.txt";
  // Settings that were there before the helper; they stay, beside its own.
  std::string const firewall = InRoot("/Library/Preferences/com.apple.sharing.firewall.plist");
  PlistDict const firewallBefore{
      {"firewall",
       PlistDict{{"Remote Login - SSH",
                  PlistDict{{"port", PlistArray{"22"}}, {"enable", true}, {"editable", true}}}}},
      {"allports", PlistArray{"22"}},
      {"globalstate", 1}};
  WritePlist(firewall, firewallBefore);
  std::string const pdf = InRoot("/Library/Preferences/com.velto.PDFAdminSettings.plist");
  PlistDict const pdfBefore{
      {"PDFSettingsPath", "/Library/Somewhere"},
      {"PDFSettings", PlistDict{{"en_US", PlistArray{"Press Quality", "Press"}}}}};
  WritePlist(pdf, pdfBefore);
  std::string const job = InRoot("/Library/LaunchDaemons/" + kHelperLabel + ".plist");
  std::string const loaded = InRoot("/var/db/launchd/" + kHelperLabel + ".plist");

  installerrun::Run run = medium.Silent();
  ASSERT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_TRUE(Installed(readMe));
  EXPECT_TRUE(Installed("/Applications/Sample Studio 2/Sample Studio.app/Contents/Info.plist"));
  EXPECT_EQ(opstest::Links(), key + "|" + kHelper + "|2;" + key + "|" + kStudio + "|2;" + key +
                                  "|" + kLegacy + "|2;");

  // The helper's daemon runs, loaded from its job, with its settings written.
  pid_t const daemon = PidIn(HelperPidFile());
  seenDaemon_ = daemon;
  ASSERT_GT(daemon, 0) << SessionLog();
  EXPECT_TRUE(Eventually([&] { return Runs(daemon, HelperProgram()); }))
      << testsupport::ReadFile("/proc/" + std::to_string(daemon) + "/cmdline");
  EXPECT_TRUE(std::filesystem::exists(job));
  ASSERT_TRUE(std::filesystem::exists(loaded));
  EXPECT_EQ(*ReadPlist(loaded).Find("Label"), PlistValue(kHelperLabel));
  PlistValue const rules = ReadPlist(firewall);
  EXPECT_EQ(*rules.Find("allports"), PlistValue(PlistArray{"22", "8470"}));
  ASSERT_TRUE(rules.Find("firewall"));
  EXPECT_TRUE(rules.Find("firewall")->Find("Sample Studio Helper"));
  EXPECT_TRUE(rules.Find("firewall")->Find("Remote Login - SSH"));
  PlistValue const settings = ReadPlist(pdf);
  ASSERT_TRUE(settings.Find("PDFSettings"));
  EXPECT_EQ(
      *settings.Find("PDFSettings")->Find("en_US"),
      PlistValue(PlistArray{"Press Quality", "Press", "Sample Helper Proof", "Helper Proof"}));

  // Installed already: only this session's records are looked at again, and
  // the daemon that runs is left running.
  run = medium.Silent();
  EXPECT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_EQ(opstest::Links(), key + "|" + kHelper + "|2;" + key + "|" + kStudio + "|2;" + key +
                                  "|" + kLegacy + "|2;");
  EXPECT_EQ(PidIn(HelperPidFile()), daemon);
  EXPECT_TRUE(Runs(daemon, HelperProgram()));

  run = medium.Silent("SampleStudio.remove.xml");
  EXPECT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_FALSE(Installed(readMe));
  EXPECT_EQ(opstest::Links().find("|2;"), std::string::npos) << opstest::Links();
  // The helper's own uninstall script did it: the daemon ended, its job is
  // unloaded and gone, and the settings are as they were before.
  EXPECT_TRUE(Eventually([&] { return !Runs(daemon, HelperProgram()); }));
  EXPECT_FALSE(std::filesystem::exists(loaded));
  EXPECT_FALSE(std::filesystem::exists(job));
  EXPECT_FALSE(Installed("/Library/Velto Sample Helper"));
  EXPECT_EQ(ReadPlist(firewall), PlistValue(firewallBefore));
  EXPECT_EQ(ReadPlist(pdf), PlistValue(pdfBefore));
  std::string const log = SessionLog();
  EXPECT_NE(
      log.find("QIMServiceControl process " + std::to_string(daemon) + " is gone, continuing on"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("manipulation failed"), std::string::npos) << log;
}

}  // namespace
