#pragma once
// The sample medium built for the built program's silent runs: a copy with
// each image folder built into its image, and what the tests of those runs
// read back from the system root (the session log, property lists, the
// helper daemon's process).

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
#include "platform/PropertyList.h"
#include "support/PayloadImages.h"
#include "support/TestSystemRoot.h"

namespace silenttest {

// A copy of the sample medium with each image folder built into its image.
class BuiltMedium {
 public:
  BuiltMedium() {
    testsupport::BuildPayloadImages(medium_.Path());
    testsupport::BuildBootstrapperImage(medium_.Path());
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
inline std::string SessionLog() {
  std::string const log = testsupport::CurrentRoot().Resolve(
      "/Library/Logs/Velto/Installers/Sample Studio 2.0.1.log.gz");
  testsupport::TempDir dir;
  testsupport::RunShell("gzip -dc " + testsupport::ShellQuote(log) + " > " +
                        testsupport::ShellQuote(dir.Path() + "/log") + " 2>/dev/null");
  return testsupport::ReadFile(dir.Path() + "/log");
}

inline bool Installed(std::string const& macPath) {
  return std::filesystem::exists(testsupport::CurrentRoot().Resolve(macPath));
}

inline std::string InRoot(std::string const& macPath) {
  return testsupport::CurrentRoot().Resolve(macPath);
}

inline platform::PlistValue ReadPlist(std::string const& path) {
  platform::PlistValue value;
  std::string error;
  EXPECT_TRUE(platform::PropertyList::ReadFile(path, value, error)) << path << ": " << error;
  return value;
}

inline void WritePlist(std::string const& path, platform::PlistDict const& root) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string error;
  ASSERT_TRUE(platform::PropertyList::WriteXmlFile(path, root, error)) << error;
}

// The process id in a pid file; 0 when there is none.
inline pid_t PidIn(std::string const& pidFile) {
  std::ifstream in(pidFile);
  long pid = 0;
  return in >> pid && pid > 0 ? pid_t(pid) : 0;
}

// Whether `pid` runs `program` (a zombie or a reused id does not).
inline bool Runs(pid_t pid, std::string const& program) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::string const proc = "/proc/" + std::to_string(pid);
  std::string const stat = testsupport::ReadFile(proc + "/stat");
  std::size_t const close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z')
    return false;
  return testsupport::ReadFile(proc + "/cmdline").find(program) != std::string::npos;
}

inline bool Eventually(std::function<bool()> const& done) {
  for (int i = 0; i < 100; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

}  // namespace silenttest
