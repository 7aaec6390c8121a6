// The sample medium's helper payload killed at any file call of its install:
// the next install adopts what the killed run left, its daemon included, and
// the removal then leaves the settings, the daemons' folder and the running
// processes as they were.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PayloadRunTestSupport.h"
#include "actions/QIMEngine.h"
#include "foundation/FileSystemUtils.h"
#include "platform/PropertyList.h"
#include "support/TreeSnapshot.h"

using namespace actionstest;
using testsupport::TreeSnapshot;

namespace {

char const kHelperCode[] = "{5E2B9C71-3A4D-4F68-B1C2-D3E4F5A6B7C8}";

// The processes that run `program`, zombies left out.
std::vector<pid_t> Running(std::string const& program) {
  std::vector<pid_t> found;
  for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
    std::string const name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string const stat = testsupport::ReadFile(entry.path().string() + "/stat");
    std::size_t const close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    if (testsupport::ReadFile(entry.path().string() + "/cmdline").find(program) !=
        std::string::npos)
      found.push_back(pid_t(std::stol(name)));
  }
  return found;
}

bool NoneRun(std::string const& program) {
  for (int i = 0; i < 100; ++i) {
    if (Running(program).empty()) return true;
    ::usleep(50000);
  }
  return false;
}

class SampleHelperRecovery : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "launchctl runs as root only when the installer does";
    image_ = media_.Path() + "/SampleHelper.dmg";
    ASSERT_TRUE(testsupport::MakeImage(
        VELTO_FIXTURES_DIR "/medium/payloads/SampleHelper/SampleHelper.image", image_));
  }
  void TearDown() override {
    for (pid_t pid : Running(Program())) ::kill(pid, SIGKILL);
  }
  static std::string Program() {
    return testsupport::CurrentRoot().Resolve("/Library/Velto Sample Helper/samplehelperd");
  }
  bool Install() {
    log_.lines.clear();
    TestController controller;
    return QIMEngine::InstallPayload(controller, log_, FileSystemPath(image_), {});
  }
  bool Remove() {
    log_.lines.clear();
    TestController controller;
    return QIMEngine::UninstallPayload(controller, log_, kHelperCode, {});
  }
  std::string Log() const {
    std::string text;
    for (auto const& line : log_.lines) text += line.text + "\n";
    return text;
  }
  // Runs the install in a child process killed at its k-th file call; true
  // when the kill came.
  bool InstallKilledAt(unsigned long k) {
    std::fflush(nullptr);
    pid_t const child = ::fork();
    if (child == 0) {
      FileSystemFaults::Reset();
      auto count = std::make_shared<unsigned long>(0);
      FileSystemFaults::SetOperationHook(
          [count, k](FileSystemFaults::Operation, std::string const&) {
            if (++*count == k) ::raise(SIGKILL);
          });
      Install();
      ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  TestBundle bundle_;
  testsupport::TempDir media_;
  std::string image_;
  RecordingLog log_;
};

TEST_F(SampleHelperRecovery, AnInstallKilledAtAnyFileCallIsInstalledByTheNextRunAndRemoved) {
  std::string const library = testsupport::CurrentRoot().Resolve("/Library");
  // Settings that were there before; they stay as they are.
  std::string const firewall = library + "/Preferences/com.apple.sharing.firewall.plist";
  std::string const pdf = library + "/Preferences/com.velto.PDFAdminSettings.plist";
  std::filesystem::create_directories(library + "/Preferences");
  std::filesystem::create_directories(library + "/LaunchDaemons");
  std::string error;
  ASSERT_TRUE(platform::PropertyList::WriteXmlFile(
      firewall,
      platform::PlistDict{
          {"firewall",
           platform::PlistDict{
               {"Remote Login - SSH", platform::PlistDict{{"port", platform::PlistArray{"22"}},
                                                          {"enable", true},
                                                          {"editable", true}}}}},
          {"allports", platform::PlistArray{"22"}},
          {"globalstate", 1}},
      error))
      << error;
  ASSERT_TRUE(platform::PropertyList::WriteXmlFile(
      pdf,
      platform::PlistDict{
          {"PDFSettingsPath", "/Library/Somewhere"},
          {"PDFSettings", platform::PlistDict{{"en_US", platform::PlistArray{"Press", "P"}}}}},
      error))
      << error;
  // The files as they stand, and the settings by their values (a write of
  // the same values may lay the file out otherwise).
  auto picture = [&] {
    std::string text;
    for (char const* part : {"/LaunchDaemons", "/Velto Sample Helper"})
      text += TreeSnapshot::Difference(TreeSnapshot(), TreeSnapshot::Take(library + part));
    for (std::string const& settings : {firewall, pdf}) {
      platform::PlistValue value;
      std::string error, xml;
      text += platform::PropertyList::ReadFile(settings, value, error) &&
                      platform::PropertyList::ToXml(value, xml, error)
                  ? xml
                  : "unreadable " + settings + ": " + error + "\n";
    }
    return text;
  };
  std::string const before = picture();

  FileSystemFaults::Reset();
  ASSERT_TRUE(Install()) << Log();
  unsigned long const calls = FileSystemFaults::OperationCount();
  FileSystemFaults::Reset();
  ASSERT_TRUE(Remove()) << Log();
  ASSERT_TRUE(NoneRun(Program()));
  ASSERT_EQ(picture(), before);
  ASSERT_GT(calls, 5u);

  // The number of file calls varies a little with the daemon's start (its
  // pid file is polled): a child that ran to its end installed it whole.
  for (unsigned long k = 1; k <= calls; ++k) {
    bool const killed = InstallKilledAt(k);
    if (!killed) {
      EXPECT_GT(k + 3, calls) << "file call " << k;
    }
    if (killed) {
      ASSERT_TRUE(Install()) << "file call " << k << "\n" << Log();
    }
    EXPECT_EQ(Running(Program()).size(), 1u) << "file call " << k;
    ASSERT_TRUE(Remove()) << "file call " << k << "\n" << Log();
    EXPECT_TRUE(NoneRun(Program())) << "file call " << k;
    EXPECT_EQ(picture(), before) << "file call " << k;
    for (pid_t pid : Running(Program())) ::kill(pid, SIGKILL);
    if (!killed) break;
  }
}

}  // namespace
