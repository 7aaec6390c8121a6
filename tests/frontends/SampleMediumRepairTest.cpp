// The sample medium repaired and removed by the built program in silent mode:
// a repair of the driver and of the helper puts back what went missing and
// leaves the rest as it was, and the removal then leaves the root as it was
// before the install.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BuiltMedium.h"
#include "support/TestSystemRoot.h"
#include "support/TreeSnapshot.h"

namespace {

using namespace silenttest;
using testsupport::TreeSnapshot;

const std::string kStudio = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
const std::string kHelper = "{5E2B9C71-3A4D-4F68-B1C2-D3E4F5A6B7C8}";
const std::string kHelperLabel = "com.velto.samplehelper";

std::string Deployment(std::string const& action) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Deployment>\n  <Properties/>\n"
         "  <Payloads>\n    <Payload veltoCode=\"" +
         kStudio + "\">\n      <Action>" + action +
         "</Action>\n    </Payload>\n    <Payload veltoCode=\"" + kHelper + "\">\n      <Action>" +
         action + "</Action>\n    </Payload>\n  </Payloads>\n</Deployment>\n";
}

class SampleMediumRepairTest : public testing::Test {
 protected:
  std::string HelperProgram() const { return InRoot("/Library/Velto Sample Helper/samplehelperd"); }
  std::string HelperPidFile() const { return InRoot("/var/run/" + kHelperLabel + ".pid"); }

  // The helper's daemon runs outside the installer: it does not outlive the
  // test.
  void TearDown() override {
    seen_.push_back(PidIn(HelperPidFile()));
    for (pid_t pid : seen_) {
      if (Runs(pid, HelperProgram())) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
      }
    }
  }

  std::vector<pid_t> seen_;
};

TEST_F(SampleMediumRepairTest, ARepairPutsBackWhatIsMissingAndTheRemovalLeavesTheRootAsBefore) {
  if (::geteuid() != 0) GTEST_SKIP() << "launchctl runs as root only when the installer does";
  BuiltMedium medium;
  testsupport::WriteFile(medium.Path() + "/resources/deployment/Sample.repair.xml",
                         Deployment("repair"));
  std::string const applications = InRoot("/Applications");
  std::string const helperFolder = InRoot("/Library/Velto Sample Helper");
  std::string const daemons = InRoot("/Library/LaunchDaemons");
  TreeSnapshot const applicationsBefore = TreeSnapshot::Take(applications);
  TreeSnapshot const daemonsBefore = TreeSnapshot::Take(daemons);

  installerrun::Run run = medium.Silent();
  ASSERT_EQ(run.status, 0) << run.out << SessionLog();
  pid_t const daemon = PidIn(HelperPidFile());
  seen_.push_back(daemon);
  ASSERT_TRUE(Eventually([&] { return Runs(daemon, HelperProgram()); }));
  TreeSnapshot const applicationsInstalled = TreeSnapshot::Take(applications);
  TreeSnapshot const helperInstalled = TreeSnapshot::Take(helperFolder);
  TreeSnapshot const daemonsInstalled = TreeSnapshot::Take(daemons);

  // An intact install: the repair changes nothing, and the daemon runs on.
  run = medium.Silent("Sample.repair.xml");
  ASSERT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_EQ(TreeSnapshot::Difference(applicationsInstalled, TreeSnapshot::Take(applications)), "");
  EXPECT_EQ(TreeSnapshot::Difference(helperInstalled, TreeSnapshot::Take(helperFolder)), "");
  EXPECT_EQ(TreeSnapshot::Difference(daemonsInstalled, TreeSnapshot::Take(daemons)), "");
  EXPECT_EQ(PidIn(HelperPidFile()), daemon);

  // Files of both gone: the repair puts them back as they were, and the
  // daemon runs afresh from them, alone.
  std::string const home = applications + "/Sample Studio 2";
  for (std::string const& gone :
       {home + "/Settings/Studio Licence.txt", home + "/ReadMe.txt", home + "/Sample Studio",
        HelperProgram(), daemons + "/" + kHelperLabel + ".plist"})
    ASSERT_TRUE(std::filesystem::remove(gone)) << gone;
  run = medium.Silent("Sample.repair.xml");
  ASSERT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_NE(SessionLog().find("Repairing Sample Studio Helper in "), std::string::npos);
  EXPECT_EQ(TreeSnapshot::Difference(applicationsInstalled, TreeSnapshot::Take(applications)), "");
  EXPECT_EQ(TreeSnapshot::Difference(helperInstalled, TreeSnapshot::Take(helperFolder)), "");
  EXPECT_EQ(TreeSnapshot::Difference(daemonsInstalled, TreeSnapshot::Take(daemons)), "");
  pid_t const restarted = PidIn(HelperPidFile());
  seen_.push_back(restarted);
  EXPECT_NE(restarted, daemon);
  EXPECT_TRUE(Eventually([&] { return Runs(restarted, HelperProgram()); }));
  EXPECT_TRUE(Eventually([&] { return !Runs(daemon, HelperProgram()); }));

  run = medium.Silent("SampleStudio.remove.xml");
  ASSERT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_EQ(TreeSnapshot::Difference(applicationsBefore, TreeSnapshot::Take(applications)), "");
  EXPECT_EQ(TreeSnapshot::Difference(daemonsBefore, TreeSnapshot::Take(daemons)), "");
  EXPECT_FALSE(std::filesystem::exists(helperFolder));
  EXPECT_TRUE(Eventually([&] { return !Runs(restarted, HelperProgram()); }));
}

}  // namespace
