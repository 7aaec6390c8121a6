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

#include "SilentTestSupport.h"
#include "engine/InstallerRunTestSupport.h"
#include "engine/OperationTestSupport.h"
#include "platform/PropertyList.h"
#include "support/TestSystemRoot.h"

namespace {

using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;

const std::string kStudio = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
const std::string kLegacy = "{D4C3B2A1-0F9E-4D8C-B7A6-958473625140}";
const std::string kHelper = "{5E2B9C71-3A4D-4F68-B1C2-D3E4F5A6B7C8}";
const std::string kHelperLabel = "com.velto.samplehelper";

// A copy of the sample medium with each image folder built into its image.
class BuiltMedium {
 public:
  BuiltMedium() {
    for (auto const& folder : std::filesystem::directory_iterator(medium_.Path() + "/payloads")) {
      if (!folder.is_directory()) continue;
      for (auto const& entry : std::filesystem::directory_iterator(folder.path())) {
        std::string const image = entry.path().string();
        if (entry.path().extension() != ".image") continue;
        std::string const dmg = image.substr(0, image.size() - 6) + ".dmg";
        EXPECT_EQ(testsupport::RunShell(
                      testsupport::ShellQuote(VELTO_SOURCE_DIR "/tools/make-payload-image") + " " +
                      testsupport::ShellQuote(image) + " " + testsupport::ShellQuote(dmg) +
                      " >/dev/null && rm -rf " + testsupport::ShellQuote(image)),
                  0)
            << image;
      }
    }
    EXPECT_EQ(
        testsupport::RunShell(
            testsupport::ShellQuote(VELTO_SOURCE_DIR "/tools/make-payload-image") + " " +
            testsupport::ShellQuote(medium_.Path() + "/resources/bootstrapper/Bootstrapper.image") +
            " " + testsupport::ShellQuote(medium_.Path() + "/Bootstrapper.dmg") + " >/dev/null"),
        0);
  }
  std::string const& Path() const { return medium_.Path(); }

  installerrun::Run Silent(std::string const& deploymentFile = "") const {
    std::vector<std::string> arguments = {"--mode=silent", medium_.ParentOption()};
    if (!deploymentFile.empty())
      arguments.push_back("--deploymentFile=" + medium_.Path() + "/resources/deployment/" +
                          deploymentFile);
    return installerrun::RunInstaller(arguments);
  }

  std::string SessionKey() const { return silenttest::SessionKey(medium_.Path()); }

 private:
  installerrun::SampleMedium medium_;
};

// Every run's session log, for the failure messages.
std::string SessionLog() {
  std::string const log = testsupport::CurrentRoot().Resolve(
      "/Library/Logs/Velto/Installers/Sample Studio 2.0.1.log.gz");
  testsupport::TempDir dir;
  testsupport::RunShell("gzip -dc " + testsupport::ShellQuote(log) + " > " +
                        testsupport::ShellQuote(dir.Path() + "/log") + " 2>/dev/null");
  return testsupport::ReadFile(dir.Path() + "/log");
}

bool Installed(std::string const& macPath) {
  return std::filesystem::exists(testsupport::CurrentRoot().Resolve(macPath));
}

std::string InRoot(std::string const& macPath) {
  return testsupport::CurrentRoot().Resolve(macPath);
}

PlistValue ReadPlist(std::string const& path) {
  PlistValue value;
  std::string error;
  EXPECT_TRUE(platform::PropertyList::ReadFile(path, value, error)) << path << ": " << error;
  return value;
}

void WritePlist(std::string const& path, PlistDict const& root) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string error;
  ASSERT_TRUE(platform::PropertyList::WriteXmlFile(path, root, error)) << error;
}

// The process id in a pid file; 0 when there is none.
pid_t PidIn(std::string const& pidFile) {
  std::ifstream in(pidFile);
  long pid = 0;
  return in >> pid && pid > 0 ? pid_t(pid) : 0;
}

// Whether `pid` runs `program` (a zombie or a reused id does not).
bool Runs(pid_t pid, std::string const& program) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::string const proc = "/proc/" + std::to_string(pid);
  std::string const stat = testsupport::ReadFile(proc + "/stat");
  std::size_t const close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z')
    return false;
  return testsupport::ReadFile(proc + "/cmdline").find(program) != std::string::npos;
}

bool Eventually(std::function<bool()> const& done) {
  for (int i = 0; i < 100; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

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
