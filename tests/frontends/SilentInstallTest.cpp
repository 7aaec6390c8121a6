// The sample medium installed for real by the built program in silent mode:
// its payload images built from the medium's image folders, its own workflow,
// the test's system root as the machine.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SilentTestSupport.h"
#include "engine/InstallerRunTestSupport.h"
#include "engine/OperationTestSupport.h"
#include "support/TestSystemRoot.h"

namespace {

const std::string kStudio = "{6F3C2A10-5B7D-4E21-9A44-0C1D2E3F4A51}";
const std::string kLegacy = "{D4C3B2A1-0F9E-4D8C-B7A6-958473625140}";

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

TEST(SilentInstallTest, SampleMediumInstallsFindsItselfInstalledAndIsRemoved) {
  BuiltMedium medium;
  std::string const key = medium.SessionKey();
  ASSERT_EQ(key.size(), 31u);
  std::string const readMe = "/Applications/Sample Studio 2/ReadMe.txt";

  installerrun::Run run = medium.Silent();
  ASSERT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_TRUE(Installed(readMe));
  EXPECT_TRUE(Installed("/Applications/Sample Studio 2/Sample Studio.app/Contents/Info.plist"));
  EXPECT_EQ(opstest::Links(), key + "|" + kStudio + "|2;" + key + "|" + kLegacy + "|2;");

  // Installed already: only this session's records are looked at again.
  run = medium.Silent();
  EXPECT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_EQ(opstest::Links(), key + "|" + kStudio + "|2;" + key + "|" + kLegacy + "|2;");

  run = medium.Silent("SampleStudio.remove.xml");
  EXPECT_EQ(run.status, 0) << run.out << SessionLog();
  EXPECT_FALSE(Installed(readMe));
  EXPECT_EQ(opstest::Links().find("|2;"), std::string::npos) << opstest::Links();
}

}  // namespace
